// The program's side of a copy: what its clipboard server answers another
// program that asks, target by target, on the test's own X server.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/X11Clipboard.h"
#include "platform/X11ClipboardServer.h"
#include "support/ClipboardOwner.h"

namespace {

using namespace std::string_literals;

// Another program, which asks the clipboard's owner for one target at a
// time, as ICCCM has it, and reads the answer.
class Requestor
{
public:
    // Opens a connection of its own, so the server meets a client separate from the one it was
    // offered on. The window is never mapped: it only names where the answer's property and event
    // go. With no display it stays 0, so a test must check display before it calls ask.
    Requestor() : display(XOpenDisplay(nullptr))
    {
        if (display)
            window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    }
    ~Requestor()
    {
        if (display)
            XCloseDisplay(display);
    }

    // Only one of bytes and values is filled, by format. An empty text and a refusal both leave
    // bytes empty; given tells them apart.
    struct Answer
    {
        bool given = false; // false: the owner refused the target
        std::string type;
        int format = 0;
        std::string bytes;        // format 8
        std::vector<long> values; // format 32
    };

    // Sends one request, waits up to three seconds for the notification, then reads the property
    // it names as ready. Silence is recorded as a test failure, while a refusal just returns with
    // given false.
    Answer ask(const char* target)
    {
        Answer answer;
        const Atom property = XInternAtom(display, "STACKORA_TEST", False);
        XConvertSelection(display, XInternAtom(display, "CLIPBOARD", False), XInternAtom(display, target, False),
                          property, window, CurrentTime);
        XFlush(display);
        XEvent event;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        // The check does not block and comes before poll, because Xlib may already have queued the
        // event, and then the socket would show nothing new. Waiting at most 50 ms at a time keeps
        // the deadline in force.
        while (!XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no answer for " << target;
                return answer;
            }
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            poll(&connection, 1, 50);
        }
        if (event.xselection.property == None)
            return answer;
        Atom type = None;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Passing True for delete removes the property once it is read to its end, so the next
        // ask, which reuses the same property, cannot find an old answer.
        XGetWindowProperty(display, window, property, 0, 0x1fffffff, True, AnyPropertyType, &type, &answer.format,
                           &items, &after, &data);
        answer.given = true;
        // A property that does not exist has type None, and asking for the name of that atom would
        // be an X error.
        if (type != None) {
            char* name = XGetAtomName(display, type);
            answer.type = name;
            XFree(name);
        }
        // Xlib hands format 32 items over as an array of long, even where long has 64 bits, so
        // they are read as long and not as 32-bit integers.
        if (answer.format == 8)
            answer.bytes.assign(reinterpret_cast<const char*>(data), items);
        else if (answer.format == 32)
            answer.values.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + items);
        if (data)
            XFree(data);
        return answer;
    }

    std::vector<std::string> targets()
    {
        std::vector<std::string> names;
        const Answer answer = ask("TARGETS");
        EXPECT_EQ(answer.type, "ATOM");
        for (const long atom : answer.values) {
            char* name = XGetAtomName(display, static_cast<Atom>(atom));
            names.emplace_back(name);
            XFree(name);
        }
        return names;
    }

    Display* display;
    Window window = 0;
};

TEST(ClipboardServer, ServesTheTextAsUtf8AndAsLatin1WhereItFits)
{
    struct Case
    {
        const char* name;
        std::wstring text;
        std::string utf8;
        // True when every character fits one byte. U+00E9 is C3 A9 in UTF-8 and E9 in Latin-1;
        // U+20AC has no Latin-1 byte, so the whole STRING target is expected to be missing.
        bool latin1;
        std::string latin1Bytes;
    } const cases[] = {
        {"Empty", L"", "", true, ""},
        {"Ascii", L"o = Stackora( IrrWindow)\n\to:resetScene()\n", "o = Stackora( IrrWindow)\n\to:resetScene()\n", true,
         "o = Stackora( IrrWindow)\n\to:resetScene()\n"},
        {"Latin1", L"-- caf\u00E9 2 \u00D7 3", "-- caf\xC3\xA9 2 \xC3\x97 3", true, "-- caf\xE9 2 \xD7 3"},
        {"BeyondLatin1", L"-- caf\u00E9 \u20AC \U0001F3B2\nx = 1", "-- caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB2\nx = 1",
         false, ""},
        {"ALoneSurrogate", std::wstring(1, wchar_t(0xD800)), "\xEF\xBF\xBD", false, ""},
    };
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    // One server takes all the offers in turn, so each must replace the text before it. The test
    // handles no events for it: it has to answer by itself while ask waits.
    X11ClipboardServer server;
    Requestor other;
    ASSERT_TRUE(other.display);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(server.offer(display, c.text));
        EXPECT_TRUE(server.holds());
        EXPECT_EQ(clipboardOwner(), server.window());

        // The vectors are compared in order, so STRING must come last.
        std::vector<std::string> expected = {"TARGETS", "TIMESTAMP", "UTF8_STRING", "TEXT"};
        if (c.latin1)
            expected.push_back("STRING");
        EXPECT_EQ(other.targets(), expected);
        for (const char* target : {"UTF8_STRING", "TEXT"}) {
            const Requestor::Answer answer = other.ask(target);
            EXPECT_TRUE(answer.given);
            EXPECT_EQ(answer.type, "UTF8_STRING");
            EXPECT_EQ(answer.format, 8);
            EXPECT_EQ(answer.bytes, c.utf8);
        }
        const Requestor::Answer string = other.ask("STRING");
        EXPECT_EQ(string.given, c.latin1);
        if (c.latin1) {
            EXPECT_EQ(string.type, "STRING");
            EXPECT_EQ(string.bytes, c.latin1Bytes);
        }
        const Requestor::Answer time = other.ask("TIMESTAMP");
        EXPECT_EQ(time.type, "INTEGER");
        // Stops the test before values[0] is read from an empty answer.
        ASSERT_EQ(time.values.size(), 1u);
        EXPECT_GT(time.values[0], 0);
        EXPECT_FALSE(other.ask("image/png").given);
    }
    XCloseDisplay(display);
}

// Past one piece the text goes by INCR: the program's own reader and xclip
// both get it whole.
TEST(ClipboardServer, ServesALargeTextInPiecesWhole)
{
    std::wstring text;
    std::string utf8;
    // The bound counts wide characters, and each takes at least one byte in UTF-8, so the encoded
    // text is longer than three pieces. The line numbers make a lost, repeated or swapped piece
    // show up.
    for (int line = 0; text.size() < 3 * X11ClipboardServer::pieceBytes + 17; ++line) {
        text += L"o:addCube( " + std::to_wstring(line) + L", 1, 0, 1, 1, 1, 0) -- \u20AC \U0001F3B2\n";
        utf8 += "o:addCube( " + std::to_string(line) + ", 1, 0, 1, 1, 1, 0) -- \xE2\x82\xAC \xF0\x9F\x8E\xB2\n";
    }
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    X11ClipboardServer server;
    ASSERT_TRUE(server.offer(display, text));

    const X11ClipboardText read = readX11Clipboard(display, 0, 3000, std::size_t(16) << 20);
    ASSERT_TRUE(read.text);
    EXPECT_EQ(read.text->size(), utf8.size());
    // EXPECT_EQ would print both long texts on a mismatch.
    EXPECT_TRUE(*read.text == utf8);

    const std::string file = testing::TempDir() + "stackora-served";
    // The timeout turns a stalled transfer into a nonzero exit status.
    ASSERT_EQ(std::system(("timeout 20 xclip -selection clipboard -o -target UTF8_STRING >'" + file + "'").c_str()), 0);
    std::ifstream in(file, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got.size(), utf8.size());
    EXPECT_TRUE(got == utf8);
    std::remove(file.c_str());
    XCloseDisplay(display);
}

// Once another program takes the clipboard, the server no longer holds it;
// the next copy takes it back.
TEST(ClipboardServer, LetsGoWhenAnotherProgramTakesTheClipboard)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    X11ClipboardServer server;
    ASSERT_TRUE(server.offer(display, L"first"));
    {
        SilentClipboardOwner other;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // The server learns of the loss through an event, some time after the other owner appears,
        // so the test polls.
        while (server.holds() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(server.holds());
        EXPECT_EQ(clipboardOwner(), other.window());
    }
    ASSERT_TRUE(server.offer(display, L"second"));
    EXPECT_EQ(clipboardOwner(), server.window());
    const X11ClipboardText read = readX11Clipboard(display, 0, 3000, 1 << 20);
    // Comparing optionals makes a missing text fail here without being dereferenced.
    EXPECT_EQ(read.text, std::optional<std::string>("second"));
    XCloseDisplay(display);
}

} // namespace
