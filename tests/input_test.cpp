// The input handler against a real window: each row is an event (or a short
// sequence), the state it meets, the action it must cause and whether it is
// consumed. Further tests post events through the device, as the engine
// delivers them, to see what reaches the editor and the camera.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/Limits.h"
#include "input/EditorPaste.h"
#include "input/EventReceiver.h"
#include "input/KeyEvent.h"
#include "platform/X11Clipboard.h"
#include "support/ClipboardOwner.h"
#include "support/TestWindow.h"

using namespace irr;

namespace {

// Resets the scene and makes two balls: a run of it leaves OBJCOUNT at 2.
const wchar_t* const twoBallScript =
    L"o = Stackora( IrrWindow) o:resetScene() o:addSphere( 0, 5, 0, 1, 1) o:addSphere( 3, 5, 0, 1, 1)";

SEvent key(EKEY_CODE code, bool pressed, bool shift = false, bool control = false, wchar_t character = 0)
{
    return keyEvent(code, pressed, shift, control, character);
}

SEvent press(EKEY_CODE code) { return key(code, true); }
SEvent release(EKEY_CODE code) { return key(code, false); }

SEvent mouse(EMOUSE_INPUT_EVENT kind, s32 x = 400, s32 y = 300, f32 wheel = 0.0f)
{
    SEvent event{};
    event.EventType = EET_MOUSE_INPUT_EVENT;
    event.MouseInput.Event = kind;
    event.MouseInput.X = x;
    event.MouseInput.Y = y;
    event.MouseInput.Wheel = wheel;
    return event;
}

SEvent wheel(f32 delta) { return mouse(EMIE_MOUSE_WHEEL, 400, 300, delta); }

SEvent ofType(EEVENT_TYPE type)
{
    SEvent event{};
    event.EventType = type;
    return event;
}

enum class State { EditorHidden, EditorShown, NoDevice };
enum class Action { None, Quit, ShowEditor, HideEditor, RunScript, Fire };

struct Row
{
    const char* name;
    std::vector<SEvent> events;
    State state;
    bool consumed; // the result of every event of the row
    Action action;
    f32 strength = 30.0f; // shootStrength afterwards
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const Row rows[] = {
    // Keys act on their release only; presses go on to the GUI and the camera.
    {"EscapePress", {press(KEY_ESCAPE)}, State::EditorHidden, false, Action::None},
    {"EscapeRelease", {release(KEY_ESCAPE)}, State::EditorHidden, true, Action::Quit},
    {"EscapeReleaseWhileEditorShown", {release(KEY_ESCAPE)}, State::EditorShown, true, Action::Quit},
    {"F3Press", {press(KEY_F3)}, State::EditorHidden, false, Action::None},
    {"F3ReleaseShowsEditor", {release(KEY_F3)}, State::EditorHidden, true, Action::ShowEditor},
    {"F3ReleaseHidesShownEditor", {release(KEY_F3)}, State::EditorShown, true, Action::HideEditor},
    {"F3TwiceHidesAgain", {release(KEY_F3), release(KEY_F3)}, State::EditorHidden, true, Action::HideEditor},
    {"ShiftF3", {key(KEY_F3, false, true)}, State::EditorHidden, true, Action::ShowEditor},
    {"F3WithCharacter", {key(KEY_F3, false, false, false, L'x')}, State::EditorHidden, true, Action::ShowEditor},
    {"F5Press", {press(KEY_F5)}, State::EditorHidden, false, Action::None},
    {"HeldF5RepeatsPresses", {press(KEY_F5), press(KEY_F5), press(KEY_F5)}, State::EditorHidden, false, Action::None},
    {"F5ReleaseRunsScript", {release(KEY_F5)}, State::EditorHidden, true, Action::RunScript},
    {"F5ReleaseWhileEditorShown", {release(KEY_F5)}, State::EditorShown, true, Action::RunScript},
    {"ControlF5", {key(KEY_F5, false, false, true)}, State::EditorHidden, true, Action::RunScript},
    {"OtherKeyRelease", {key(KEY_KEY_A, false, false, false, L'a')}, State::EditorHidden, false, Action::None},
    {"OtherKeyReleaseWhileEditorShown", {key(KEY_KEY_A, false, false, false, L'a')}, State::EditorShown, false, Action::None},
    {"OtherKeyWithEscapeCharacter", {key(KEY_KEY_Q, false, false, false, L'\x1b')}, State::EditorHidden, false, Action::None},
    {"ArrowKeyPress", {press(KEY_UP)}, State::EditorHidden, false, Action::None},
    // Ctrl+V in the shown editor is the program's own paste, so the
    // engine's never runs; hidden, it passes.
    {"ControlVPress", {key(KEY_KEY_V, true, false, true, L'v')}, State::EditorHidden, false, Action::None},
    {"ControlVPressWhileEditorShown", {key(KEY_KEY_V, true, false, true, L'v')}, State::EditorShown, true, Action::None},
    // Without a device no key is acted on; the mouse cases stay active.
    {"EscapeReleaseWithoutDevice", {release(KEY_ESCAPE)}, State::NoDevice, false, Action::None},
    {"F3ReleaseWithoutDevice", {release(KEY_F3)}, State::NoDevice, false, Action::None},
    {"F5ReleaseWithoutDevice", {release(KEY_F5)}, State::NoDevice, false, Action::None},
    {"WheelWithoutDevice", {wheel(-2.0f)}, State::NoDevice, true, Action::None, 28.0f},
    {"LeftPressWithoutDevice", {mouse(EMIE_LMOUSE_PRESSED_DOWN)}, State::NoDevice, true, Action::Fire},
    // The left button fires, even over the shown editor; the other buttons pass.
    {"LeftPress", {mouse(EMIE_LMOUSE_PRESSED_DOWN)}, State::EditorHidden, true, Action::Fire},
    {"LeftPressWhileEditorShown", {mouse(EMIE_LMOUSE_PRESSED_DOWN, 30, 300)}, State::EditorShown, true, Action::Fire},
    {"LeftRelease", {mouse(EMIE_LMOUSE_LEFT_UP)}, State::EditorHidden, false, Action::None},
    {"RightPress", {mouse(EMIE_RMOUSE_PRESSED_DOWN)}, State::EditorHidden, false, Action::None},
    {"RightRelease", {mouse(EMIE_RMOUSE_LEFT_UP)}, State::EditorHidden, false, Action::None},
    {"MiddlePress", {mouse(EMIE_MMOUSE_PRESSED_DOWN)}, State::EditorHidden, false, Action::None},
    {"MiddleRelease", {mouse(EMIE_MMOUSE_LEFT_UP)}, State::EditorHidden, false, Action::None},
    {"MouseMoved", {mouse(EMIE_MOUSE_MOVED, 500, 250)}, State::EditorHidden, false, Action::None},
    {"LeftDoubleClick", {mouse(EMIE_LMOUSE_DOUBLE_CLICK)}, State::EditorHidden, false, Action::None},
    {"RightDoubleClick", {mouse(EMIE_RMOUSE_DOUBLE_CLICK)}, State::EditorHidden, false, Action::None},
    {"LeftTripleClick", {mouse(EMIE_LMOUSE_TRIPLE_CLICK)}, State::EditorHidden, false, Action::None},
    // The wheel adds its value, with no bound either way.
    {"WheelUp", {wheel(1.0f)}, State::EditorHidden, true, Action::None, 31.0f},
    {"WheelDown", {wheel(-1.0f)}, State::EditorHidden, true, Action::None, 29.0f},
    {"WheelFraction", {wheel(0.25f)}, State::EditorHidden, true, Action::None, 30.25f},
    {"WheelWhileEditorShown", {wheel(1.0f)}, State::EditorShown, true, Action::None, 31.0f},
    {"WheelIntoZero", {wheel(-10.0f), wheel(-10.0f), wheel(-10.0f)}, State::EditorHidden, true, Action::None, 0.0f},
    {"WheelBelowZero", {wheel(-30.0f), wheel(-1.0f), wheel(-1.5f)}, State::EditorHidden, true, Action::None, -2.5f},
    {"WheelFarUp", {wheel(1000.0f)}, State::EditorHidden, true, Action::None, 1030.0f},
    // Every other kind of event passes.
    {"GuiEvent", {ofType(EET_GUI_EVENT)}, State::EditorHidden, false, Action::None},
    {"JoystickEvent", {ofType(EET_JOYSTICK_INPUT_EVENT)}, State::EditorHidden, false, Action::None},
    {"LogTextEvent", {ofType(EET_LOG_TEXT_EVENT)}, State::EditorHidden, false, Action::None},
    {"UserEvent", {ofType(EET_USER_EVENT)}, State::EditorHidden, false, Action::None},
};

class InputTable : public testing::TestWithParam<Row>
{
};

TEST_P(InputTable, ActsAndConsumesAsListed)
{
    const Row& row = GetParam();
    IrrlichtWindow window;
    ASSERT_TRUE(window.isReady());
    window.scriptEditor->setText(twoBallScript);
    const bool shown = row.state == State::EditorShown;
    if (shown) {
        window.gui->setFocus(window.scriptEditor);
        window.scriptEditor->setVisible(true);
    }
    const core::vector3df cameraPosition = window.camera->getPosition();
    const core::vector3df cameraTarget = window.camera->getTarget();

    IrrlichtDevice* const device = window.device;
    if (row.state == State::NoDevice)
        window.device = nullptr;
    for (const SEvent& event : row.events)
        EXPECT_EQ(window.receiver->OnEvent(event), row.consumed);
    window.device = device;

    EXPECT_EQ(window.device->run(), row.action != Action::Quit) << "device still running";

    bool visible = shown;
    if (row.action == Action::ShowEditor)
        visible = true;
    if (row.action == Action::HideEditor)
        visible = false;
    EXPECT_EQ(window.scriptEditor->isVisible(), visible);
    EXPECT_EQ(window.gui->getFocus() == window.scriptEditor, visible) << "editor focus";
    EXPECT_EQ(window.shootStrength, row.strength);

    switch (row.action) {
    case Action::RunScript:
        EXPECT_EQ(window.bodies.size(), 2u);
        break;
    case Action::Fire: {
        ASSERT_EQ(window.bodies.size(), 82u);
        const btRigidBody* ball = *window.bodies.getLast();
        const btVector3 from(cameraPosition.X, cameraPosition.Y, cameraPosition.Z);
        const btVector3 to(cameraTarget.X, cameraTarget.Y, cameraTarget.Z);
        EXPECT_EQ(ball->getWorldTransform().getOrigin(), from);
        EXPECT_FLOAT_EQ(ball->getInvMass(), 0.1f);
        ASSERT_EQ(ball->getCollisionShape()->getShapeType(), SPHERE_SHAPE_PROXYTYPE);
        EXPECT_FLOAT_EQ(static_cast<const btSphereShape*>(ball->getCollisionShape())->getRadius(), 1.0f);
        const btVector3 expected = (to - from).normalized() * 30.0f;
        EXPECT_NEAR(ball->getLinearVelocity().distance(expected), 0.0f, 1e-4f);
        break;
    }
    default:
        EXPECT_EQ(window.bodies.size(), 81u);
        break;
    }
    EXPECT_EQ(window.camera->getPosition(), cameraPosition);
}

INSTANTIATE_TEST_SUITE_P(Events, InputTable, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Posts a key press and its release through the device, as typing does.
void typeKey(IrrlichtWindow& window, EKEY_CODE code, wchar_t character = 0)
{
    window.device->postEventFromUser(key(code, true, false, false, character));
    window.device->postEventFromUser(key(code, false, false, false, character));
}

TEST(InputReachesEditor, TheShownEditorTakesTheTypingAndF5RunsWhatWasTyped)
{
    IrrlichtWindow window;
    window.scriptEditor->setText(twoBallScript);

    typeKey(window, KEY_F3);
    ASSERT_TRUE(window.scriptEditor->isVisible());
    typeKey(window, KEY_KEY_Z, L'z');
    typeKey(window, KEY_PLUS, L'=');
    typeKey(window, KEY_KEY_1, L'1');
    typeKey(window, KEY_SPACE, L' ');
    EXPECT_EQ(core::stringw(window.scriptEditor->getText()), core::stringw(L"z=1 ") + twoBallScript);

    typeKey(window, KEY_F5);
    EXPECT_EQ(window.bodies.size(), 2u);
    EXPECT_TRUE(window.scriptEditor->isVisible());

    // Hidden again, the editor has lost the focus and takes no more typing.
    typeKey(window, KEY_F3);
    EXPECT_FALSE(window.scriptEditor->isVisible());
    EXPECT_EQ(window.gui->getFocus(), nullptr);
    typeKey(window, KEY_KEY_Q, L'q');
    EXPECT_EQ(core::stringw(window.scriptEditor->getText()), core::stringw(L"z=1 ") + twoBallScript);
}

TEST(InputReachesEditor, CtrlVPastesTheClipboardTheProgramHoldsOverTheSelection)
{
    IrrlichtWindow window;
    typeKey(window, KEY_F3);
    ASSERT_EQ(window.gui->getFocus(), window.scriptEditor);
    // The editor's Ctrl+C does this: the program then holds the clipboard.
    window.gui->getOSOperator()->copyToClipboard("o = Stackora( IrrWindow) o:resetScene()");

    window.device->postEventFromUser(key(KEY_KEY_A, true, false, true, L'a'));
    EXPECT_TRUE(window.device->postEventFromUser(key(KEY_KEY_V, true, false, true, L'v')));
    EXPECT_EQ(core::stringw(window.scriptEditor->getText()), core::stringw(L"o = Stackora( IrrWindow) o:resetScene()"));
}

// Another program holds the clipboard, as xclip does once it has taken it
// with the bytes of a file; it serves them as they are, to every request.
class OtherProgramsClipboard : public testing::Test
{
protected:
    void TearDown() override { std::filesystem::remove(file); }

    // Waits until xclip owns the clipboard and serves the bytes: it may
    // still be taking the clipboard when its command returns.
    void copy(const std::string& bytes)
    {
        std::ofstream(file, std::ios::binary) << bytes;
        const unsigned long before = clipboardOwner();
        const std::string command = "xclip -selection clipboard -i '" + file.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::string served = "timeout 20 xclip -selection clipboard -o | cmp -s - '" + file.string() + "'";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            copiedBy = clipboardOwner();
            if (copiedBy != 0 && copiedBy != before && std::system(served.c_str()) == 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        FAIL() << "xclip does not serve the text";
    }

    static std::wstring editorText(const IrrlichtWindow& window) { return window.scriptEditor->getText(); }

    std::filesystem::path file = std::filesystem::temp_directory_path()
                                 / ("stackora-input-test-" + std::to_string(::getpid()));
    unsigned long copiedBy = 0;
};

// Each paste goes over the whole text (Ctrl+A first). The engine's own paste
// cut invalid UTF-8 at its first bad byte (and wrote outside its buffer
// there), and it kept a byte-order mark as a character.
TEST_F(OtherProgramsClipboard, CtrlVDecodesAnyBytesIntoTheEditorAndLeavesTheClipboardWithTheirOwner)
{
    using namespace std::string_literals;
    struct Case
    {
        const char* name;
        std::string bytes;
        std::wstring text;
    } const cases[] = {
        {"Ascii", "o = Stackora( IrrWindow)\no:resetScene()\n", L"o = Stackora( IrrWindow)\no:resetScene()\n"},
        {"Utf8", "-- 2 \xC3\x97 3\nx = 1\n", L"-- 2 \u00D7 3\nx = 1\n"},
        {"Latin1", "-- caf\xE9\nx = 1\n", L"-- caf\u00E9\nx = 1\n"},
        {"ByteOrderMark", "\xEF\xBB\xBFx = 1\n", L"x = 1\n"},
        {"NulEndsIt", "x = 1\n\0y = 2\n"s, L"x = 1\n"},
    };
    IrrlichtWindow window;
    typeKey(window, KEY_F3);
    const unsigned long ourWindow = window.driver->getExposedVideoData().OpenGLLinux.X11Window;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        copy(c.bytes);
        window.device->postEventFromUser(key(KEY_KEY_A, true, false, true, L'a'));
        EXPECT_TRUE(window.device->postEventFromUser(key(KEY_KEY_V, true, false, true, L'v')));
        EXPECT_EQ(editorText(window), c.text);
        EXPECT_EQ(clipboardOwner(), copiedBy) << "our window is " << ourWindow;
    }
}

// As the engine's paste does: an empty text still goes over the selection.
TEST_F(OtherProgramsClipboard, CtrlVOfAnEmptyTextEmptiesTheSelection)
{
    IrrlichtWindow window;
    typeKey(window, KEY_F3);
    window.scriptEditor->setText(twoBallScript);
    copy("");
    window.device->postEventFromUser(key(KEY_KEY_A, true, false, true, L'a'));
    EXPECT_TRUE(window.device->postEventFromUser(key(KEY_KEY_V, true, false, true, L'v')));
    EXPECT_EQ(editorText(window), L"");
}

// A text as long as the editor holds goes in whole, though it comes in
// pieces (xclip sends one of more than 1 MB so); one character more is
// refused whole, and the console says why. A text beyond what a paste reads
// brings nothing, and the owner, whose transfer was seen through to its
// end, still serves the text.
TEST_F(OtherProgramsClipboard, CtrlVReadsATextOfTheBoundWholeAndRefusesOneBeyondIt)
{
    IrrlichtWindow window;
    typeKey(window, KEY_F3);
    // In lines: the engine's editor lays out a line in time that grows with
    // the square of its length.
    const auto linesOf = [](std::size_t length) {
        std::string text;
        while (text.size() < length)
            text += "o:addCube( 0, 1, 0, 1, 1, 1, 0) -- one crate of the large script\n";
        text.resize(length);
        return text;
    };
    const auto selectAllAndPaste = [&] {
        window.device->postEventFromUser(key(KEY_KEY_A, true, false, true, L'a'));
        window.device->postEventFromUser(key(KEY_KEY_V, true, false, true, L'v'));
    };
    // Without a megabyte of text in the message when it does not.
    const auto holds = [&](const std::wstring& expected) {
        const std::wstring text = window.scriptEditor->getText();
        if (text == expected)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the editor holds " << text.size() << " characters, not the "
                                           << expected.size() << " expected";
    };
    const std::string whole = linesOf(maxEditorChars);
    copy(whole);
    selectAllAndPaste();
    EXPECT_TRUE(holds(std::wstring(whole.begin(), whole.end())));

    window.scriptEditor->setText(twoBallScript);
    copy(linesOf(maxEditorChars + 1));
    testing::internal::CaptureStdout();
    selectAllAndPaste();
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(holds(twoBallScript));
    EXPECT_NE(console.find("Could not paste: it would make the editor's text " + std::to_string(maxEditorChars + 1)
                           + " characters long; the editor holds up to " + std::to_string(maxEditorChars)),
              std::string::npos)
        << console;

    copy(linesOf(maxScriptBytes + 1));
    selectAllAndPaste();
    EXPECT_TRUE(holds(twoBallScript));
    const std::string stillServed = "timeout 20 xclip -selection clipboard -o | cmp -s - '" + file.string() + "'";
    EXPECT_EQ(std::system(stillServed.c_str()), 0);
}

namespace {

// A text of `length` characters in lines of 64, as a large script has.
std::wstring largeText(std::size_t length)
{
    std::wstring text(length, L'x');
    for (std::size_t i = 63; i < length; i += 64)
        text[i] = L'\n';
    return text;
}

} // namespace

// What each paste leaves in the editor, with an X typed right after it: the
// text goes in at the cursor or over the selection, and the cursor ends
// after it. A paste that would make a line longer than the editor takes is
// refused: the editor keeps its text, and, when the pasted text itself holds
// the line, its selection too (the X then replaces it).
TEST(EditorPaste, PutsTheTextAtTheCursorOverTheSelectionAndTheCursorAfterIt)
{
    const SEvent home = key(KEY_HOME, true, false, true), end = key(KEY_END, true, false, true);
    const SEvent lineEnd = key(KEY_END, true), right = key(KEY_RIGHT, true), selectRight = key(KEY_RIGHT, true, true);
    const SEvent selectLeft = key(KEY_LEFT, true, true), all = key(KEY_KEY_A, true, false, true, L'a');
    const std::wstring marker(1, wchar_t(0x110000));
    const std::size_t bound = maxEditorLineChars;
    const std::wstring full(bound, L'x'), over(bound + 1, L'x'), justShort(bound - 5, L'a');
    struct Case
    {
        const char* name;
        std::wstring before;
        std::vector<SEvent> keys;
        std::wstring pasted;
        std::wstring after;
        std::size_t refusedLineChars = 0;
        std::size_t refusedTextChars = 0;
    } const cases[] = {
        {"IntoEmpty", L"", {}, L"o = 1\n", L"o = 1\nX"},
        {"AtTheStart", L"ab", {home}, L"12", L"12Xab"},
        {"BetweenTwo", L"ab", {home, right}, L"12", L"a12Xb"},
        {"AtTheEnd", L"line 1\nline 2", {end}, L"\nline 3", L"line 1\nline 2\nline 3X"},
        {"ManyLinesBetweenTwo", L"ab", {home, right}, L"1\n2\n3", L"a1\n2\n3Xb"},
        {"OverASelection", L"abcd", {home, right, selectRight, selectRight}, L"12", L"a12Xd"},
        {"OverASelectionMadeBackwards", L"abcd", {end, selectLeft, selectLeft}, L"Z", L"abZX"},
        {"OverAll", L"old text", {all}, L"new", L"newX"},
        {"NothingOverASelection", L"abcd", {all}, L"", L"X"},
        {"UpToANul", L"ab", {end}, std::wstring(L"1\0" L"2", 3), L"ab1X"},
        {"BesideWhatLooksLikeTheMarker", L"a" + marker, {end}, L"1", L"a" + marker + L"1X"},
        {"AMarkerOfItsOwn", L"ab", {home}, marker, marker + L"Xab"},
        // Lines end at LF and at CR alike.
        {"LinesAsLongAsTheEditorTakes", L"ab", {all}, full + L"\n" + full + L"\r" + full, full + L"\n" + full + L"\r" + full + L"X"},
        {"ALineTooLongOverASelection", L"abcd", {home, right, selectRight}, over, L"aXcd", bound + 1},
        {"ALineTooLongAmongShortOnes", L"ab", {end}, L"1\n" + over + L"\r2", L"abX", bound + 1},
        {"ALineTooLongBeforeANul", L"ab", {end}, over + std::wstring(1, L'\0'), L"abX", bound + 1},
        {"ALineTooLongBehindTheNulPastesTheRest", L"ab", {end}, std::wstring(L"1\0", 2) + over, L"ab1X"},
        // Joined to the line at the cursor: the cursor ends where the paste would have gone.
        {"JoinedToALineAsLongAsTheEditorTakes", justShort + L"\nb", {home, lineEnd}, L"12345", justShort + L"12345X\nb"},
        {"JoinedToALineTooLong", justShort + L"\nb", {home, lineEnd}, L"123456", justShort + L"X\nb", bound + 1},
        {"JoinedAtBothEnds", L"ab" + justShort, {home, right}, L"1234\n12345", L"aXb" + justShort, bound + 1},
        {"JoinedOverASelectionAcrossLines", justShort + L"\n" + justShort, {home, lineEnd, selectRight, selectRight},
         L"1234567890", justShort + L"X\n" + justShort, 2 * bound - 1},
        // The editor's whole text is bounded too: a paste of a large script
        // again, at the cursor, would double it.
        {"AsMuchTextAsTheEditorHolds", L"ab", {end}, largeText(maxEditorChars - 2), L"ab" + largeText(maxEditorChars - 2) + L"X"},
        {"TextTooLongOnItsOwn", L"abcd", {home, right, selectRight}, largeText(maxEditorChars + 1), L"aXcd", 0,
         maxEditorChars + 1},
        {"TextTooLongJoinedToTheEditors", L"ab\ncd", {home, right}, largeText(maxEditorChars - 4), L"aXb\ncd", 0,
         maxEditorChars + 1},
    };
    IrrlichtWindow window;
    typeKey(window, KEY_F3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.scriptEditor->setText(c.before.c_str());
        for (const SEvent& event : c.keys)
            window.device->postEventFromUser(event);
        const PasteOutcome outcome = pasteIntoEditor(*window.scriptEditor, c.pasted);
        EXPECT_EQ(outcome.pasted, c.refusedLineChars == 0 && c.refusedTextChars == 0);
        EXPECT_EQ(outcome.refusedLineChars, c.refusedLineChars);
        EXPECT_EQ(outcome.refusedTextChars, c.refusedTextChars);
        window.device->postEventFromUser(key(KEY_KEY_X, true, false, false, L'X'));
        EXPECT_EQ(std::wstring(window.scriptEditor->getText()), c.after);
    }
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// An owner that never answers costs one timeout; it is asked again once the
// clipboard changes hands: when it takes the clipboard anew, or another
// program does.
TEST(ClipboardReader, WaitsOnceForAnOwnerThatNeverAnswersUntilTheClipboardChangesHands)
{
    IrrlichtWindow window;
    const video::SExposedVideoData video = window.driver->getExposedVideoData();
    const int timeoutMs = 400;
    X11ClipboardReader reader;
    struct Read
    {
        X11ClipboardText text;
        double seconds;
    };
    const auto read = [&] {
        const auto start = std::chrono::steady_clock::now();
        X11ClipboardText text = reader.read(video.OpenGLLinux.X11Display, video.OpenGLLinux.X11Window, timeoutMs, 1 << 20);
        return Read{std::move(text), secondsSince(start)};
    };
    const auto expectWaited = [&](const Read& r, unsigned long owner) {
        EXPECT_TRUE(r.text.timedOut);
        EXPECT_FALSE(r.text.ownerSilent);
        EXPECT_EQ(r.text.owner, owner);
        EXPECT_GE(r.seconds, timeoutMs / 1000.0 * 0.9);
    };
    const auto expectNotAsked = [&](const Read& r, unsigned long owner) {
        EXPECT_FALSE(r.text.timedOut);
        EXPECT_TRUE(r.text.ownerSilent);
        EXPECT_EQ(r.text.owner, owner);
        EXPECT_FALSE(r.text.text);
        EXPECT_LT(r.seconds, timeoutMs / 1000.0);
    };

    SilentClipboardOwner hung;
    ASSERT_NE(hung.window(), 0u);
    {
        SCOPED_TRACE("first paste");
        expectWaited(read(), hung.window());
    }
    for (int repeat = 0; repeat < 3; ++repeat) {
        SCOPED_TRACE("repeats");
        expectNotAsked(read(), hung.window());
    }
    hung.take();
    {
        SCOPED_TRACE("taken anew by the same window");
        expectWaited(read(), hung.window());
        expectNotAsked(read(), hung.window());
    }
    {
        SilentClipboardOwner other;
        SCOPED_TRACE("taken by another window");
        expectWaited(read(), other.window());
        expectNotAsked(read(), other.window());
    }
    SCOPED_TRACE("no owner left");
    const Read none = read();
    EXPECT_FALSE(none.text.timedOut || none.text.ownerSilent);
    EXPECT_EQ(none.text.owner, 0u);
}

// Ctrl+V held down: the repeats that queued up behind the first press's
// wait cost nothing more, and the console says once why nothing came.
TEST(InputReachesEditor, RepeatedCtrlVWaitsOnceForAnOwnerThatNeverAnswers)
{
    IrrlichtWindow window;
    typeKey(window, KEY_F3);
    window.scriptEditor->setText(twoBallScript);
    SilentClipboardOwner hung;
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    for (int press = 0; press < 5; ++press)
        EXPECT_TRUE(window.device->postEventFromUser(key(KEY_KEY_V, true, false, true, L'v')));
    const double seconds = secondsSince(start);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_GE(seconds, clipboardTimeoutMs / 1000.0 * 0.9);
    EXPECT_LT(seconds, 2 * clipboardTimeoutMs / 1000.0);
    EXPECT_EQ(std::wstring(window.scriptEditor->getText()), twoBallScript);
    std::size_t lines = 0;
    for (std::size_t at = console.find("Could not paste"); at != std::string::npos; at = console.find("Could not paste", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << console;
}

// What another program gets from the clipboard as UTF-8, asked with xclip.
std::string clipboardAsXclipGetsIt()
{
    const std::string file = testing::TempDir() + "stackora-copied-" + std::to_string(::getpid());
    const std::string command = "timeout 20 xclip -selection clipboard -o -target UTF8_STRING >'" + file + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    return bytes;
}

// The engine's own Ctrl+C narrowed each character to a byte: "\u20AC"
// reached other programs as one byte, and pasting back lost the rest. The
// editor's Ctrl+C and Ctrl+X hand over the selected characters whole, the
// copy keeps the selection, and Ctrl+V brings the text back.
TEST(EditorCopy, CtrlCAndCtrlXServeTheSelectionWholeAndCtrlVPastesItBack)
{
    IrrlichtWindow window;
    typeKey(window, KEY_F3);
    const std::wstring script = L"-- caf\u00E9 \u20AC \U0001F3B2\no = Stackora( IrrWindow)\n";
    const std::string utf8 = "-- caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB2\no = Stackora( IrrWindow)\n";
    window.scriptEditor->setText(script.c_str());
    const auto post = [&](const SEvent& event) { EXPECT_TRUE(window.device->postEventFromUser(event)); };
    const auto text = [&] { return std::wstring(window.scriptEditor->getText()); };
    const SEvent copy = key(KEY_KEY_C, true, false, true, L'c'), cut = key(KEY_KEY_X, true, false, true, L'x');
    const SEvent paste = key(KEY_KEY_V, true, false, true, L'v'), undo = key(KEY_KEY_Z, true, false, true, L'z');
    const SEvent all = key(KEY_KEY_A, true, false, true, L'a');

    // The first nine characters, up to the euro sign.
    post(key(KEY_HOME, true, false, true));
    for (int i = 0; i < 9; ++i)
        post(key(KEY_RIGHT, true, true));
    post(copy);
    EXPECT_EQ(clipboardAsXclipGetsIt(), "-- caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(text(), script);
    post(key(KEY_KEY_X, true, false, false, L'X'));
    EXPECT_EQ(text(), L"X \U0001F3B2\no = Stackora( IrrWindow)\n") << "the copy kept the selection";
    post(undo);
    EXPECT_EQ(text(), script);

    post(all);
    post(copy);
    EXPECT_EQ(clipboardAsXclipGetsIt(), utf8);
    post(cut);
    EXPECT_EQ(text(), L"");
    EXPECT_EQ(clipboardAsXclipGetsIt(), utf8);
    post(paste);
    EXPECT_EQ(text(), script);
    post(undo);
    EXPECT_EQ(text(), L"");
    post(undo);
    EXPECT_EQ(text(), script);

    // Nothing selected: the clipboard keeps what it held.
    post(key(KEY_END, true, false, true));
    post(cut);
    post(copy);
    EXPECT_EQ(text(), script);
    EXPECT_EQ(clipboardAsXclipGetsIt(), utf8);
}

TEST(InputReachesEditor, AClickOverTheShownEditorFiresWithoutMovingTheFocus)
{
    IrrlichtWindow window;
    typeKey(window, KEY_F3);
    ASSERT_EQ(window.gui->getFocus(), window.scriptEditor);

    // Over the status panel: the GUI would give the focus to what is clicked.
    const SEvent click = mouse(EMIE_LMOUSE_PRESSED_DOWN, 20, 20);
    EXPECT_TRUE(window.device->postEventFromUser(click));
    window.device->postEventFromUser(mouse(EMIE_LMOUSE_LEFT_UP, 20, 20));
    EXPECT_EQ(window.bodies.size(), 82u);
    EXPECT_EQ(window.gui->getFocus(), window.scriptEditor);

    // The same click handed to the GUI directly does take the focus away.
    window.gui->postEventFromUser(click);
    EXPECT_NE(window.gui->getFocus(), window.scriptEditor);
}

// Brings the camera's animator past its first update, so that it takes input.
void startCamera(IrrlichtWindow& window, u32 timeMs)
{
    window.camera->OnAnimate(timeMs);
    window.camera->OnAnimate(timeMs);
}

TEST(InputReachesCamera, ArrowKeysMoveIt)
{
    IrrlichtWindow window;
    startCamera(window, 1000);
    const core::vector3df start = window.camera->getPosition();

    window.device->postEventFromUser(press(KEY_UP));
    window.camera->OnAnimate(1100);
    window.device->postEventFromUser(release(KEY_UP));
    const core::vector3df moved = window.camera->getPosition();
    // 100 ms at 0.1 units per millisecond, toward the origin.
    EXPECT_NEAR(moved.getDistanceFrom(start), 10.0f, 1e-3f);
    EXPECT_LT(moved.getLength(), start.getLength());

    window.camera->OnAnimate(1200);
    EXPECT_EQ(window.camera->getPosition(), moved);
}

TEST(InputReachesCamera, MouseMovementTurnsIt)
{
    IrrlichtWindow window;
    gui::ICursorControl* cursor = window.device->getCursorControl();
    startCamera(window, 1000);
    const core::vector3df target = window.camera->getTarget();

    cursor->setPosition(0.7f, 0.5f);
    window.camera->OnAnimate(1010);
    EXPECT_EQ(window.camera->getTarget(), target) << "the camera turns on movement events only";

    window.device->postEventFromUser(mouse(EMIE_MOUSE_MOVED, 560, 300));
    window.camera->OnAnimate(1020);
    EXPECT_GT(window.camera->getTarget().getDistanceFrom(target), 1.0f);
    EXPECT_EQ(window.bodies.size(), 81u);
}

TEST(Shooting, TheNextShotUsesTheWheelsStrengthUnchanged)
{
    struct Case { f32 wheelDelta; f32 speedAlongView; };
    for (const Case c : {Case{-30.0f, 0.0f}, Case{-31.0f, -1.0f}, Case{-45.5f, -15.5f}, Case{70.0f, 100.0f}}) {
        SCOPED_TRACE(c.wheelDelta);
        IrrlichtWindow window;
        const core::vector3df view = (window.camera->getTarget() - window.camera->getPosition()).normalize();
        window.device->postEventFromUser(wheel(c.wheelDelta));
        window.device->postEventFromUser(mouse(EMIE_LMOUSE_PRESSED_DOWN));
        ASSERT_EQ(window.bodies.size(), 82u);
        const btVector3 velocity = (*window.bodies.getLast())->getLinearVelocity();
        const btVector3 expected = btVector3(view.X, view.Y, view.Z) * c.speedAlongView;
        EXPECT_NEAR(velocity.distance(expected), 0.0f, 1e-4f);
    }
}

} // namespace
