// stackora-check: scripts run as F5 runs them, in a window on the null
// driver, and a line for each that says what came of it; its exit codes.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/IrrlichtWindow.h"
#include "check/ScriptCheck.h"
#include "core/Limits.h"
#include "input/EditorPaste.h"
#include "script/EditorText.h"
#include "support/ReadFile.h"
#include "support/ScriptProbe.h"

namespace {

struct Check
{
    ScriptReport report;
    bool reachedTheEnd;
};

// Checks `text` in a fresh window, as the program does each file. The text
// may set the global `reached` on its last line.
Check check(const std::string& name, const std::string& text, double seconds = 10,
            std::chrono::milliseconds timeLimit = ScriptLimits().timeLimit)
{
    IrrlichtWindow window(irr::video::EDT_NULL);
    EXPECT_TRUE(window.isReady());
    window.scriptLimits.timeLimit = timeLimit;
    Check result;
    result.report = checkScript(window, name, text, seconds);
    result.reachedTheEnd = globalType(window.luaState, "reached") != LUA_TNIL;
    return result;
}

struct Broken
{
    const char* name;
    const char* text;
    const char* report;
};

// Each line of the scripts below is numbered in a comment where it matters.
const Broken brokenScripts[] = {
    {"tower.lua",
     "o = Stackora( IrrWindow)\no:resetScene()\n\n\n\n\n\n\n"
     "o:addCube( 0, 0, 0, 1, 1, 1, 0 o:addCube( 0, 2, 0, 1, 1, 1, 1)\n" // 9
     "reached = true\n",
     "tower.lua:9: ')' expected near 'o'"},
    {"pyramid.lua",
     "o = Stackora( IrrWindow)\no:resetScene()\n\n\n\n\n\n\n\n\n"
     "o:addCube( 0, 0, 0, 100, 1, 100, 0)\n"
     "print( 'made the floor')\n" // 12
     "reached = true\n",
     "pyramid.lua:12: attempt to call global 'print' (a nil value)"},
    {"typo.lua", "o = Stackora( IrrWindow)\no:resetScene()\no:addcube( 0, 0, 0, 1, 1, 1, 0)\nreached = true\n",
     "typo.lua:3: attempt to call method 'addcube' (a nil value)"},
    {"short.lua", "o = Stackora( IrrWindow)\no:addCube( 0, 0, 0, 1, 1, 1)\nreached = true\n",
     "short.lua:2: bad argument #7 to 'addCube' (number expected, got no value)"},
    {"first.lua", "o = Stackora( IrrWindow)\no:addSphere( nil, 5, 0, 1, 1)\nreached = true\n",
     "first.lua:2: bad argument #1 to 'addSphere' (number expected, got nil)"},
    {"texture.lua", "o = Stackora( IrrWindow)\n\no:addSphere( 0, 5, 0, 1, 1, { './media/wall.bmp' })\nreached = true\n",
     "texture.lua:3: bad argument #6 to 'addSphere' (string expected, got table)"},
    // Inside a function: the line of the call that failed, not of the one
    // that called the function.
    {"helper.lua",
     "o = Stackora( IrrWindow)\n"
     "function crate( x, y)\n"
     "  o:addCube( x, y, 0, 2, 2, 2, -4)\n" // 3
     "end\n"
     "crate( 0, 5)\n"
     "reached = true\n",
     "helper.lua:3: bad argument #7 to 'addCube' (mass must not be negative)"},
    {"dot.lua", "o = Stackora( IrrWindow)\no.addCube( 0, 0, 0, 1, 1, 1, 0)\nreached = true\n",
     "dot.lua:2: bad argument #1 to 'addCube' (Stackora expected, got number)"},
    {"unbound.lua", "p = Stackora()\np:resetScene()\nreached = true\n",
     "unbound.lua:2: Stackora object is not bound to the window"},
    {"infinite.lua", "o = Stackora( IrrWindow)\no:addSphere( 0, 1/0, 0, 1, 1)\nreached = true\n",
     "infinite.lua:2: bad argument #2 to 'addSphere' (finite number expected)"},
    {"nilsize.lua", "o = Stackora( IrrWindow)\no:addCube( 0, size / 2, 0, 1, 1, 1, 0)\nreached = true\n",
     "nilsize.lua:2: attempt to perform arithmetic on global 'size' (a nil value)"},
    {"quote.lua", "o = Stackora( IrrWindow)\no:addCube( 0, 0, 0, 1, 1, 1, 0, './media/wall.jpg)\nreached = true\n",
     "quote.lua:2: unfinished string near ''./media/wall.jpg)'"},
    {"loop.lua", "o = Stackora( IrrWindow)\nfor i = 1, 3 do\n  o:addCube( i, 0, 0, 1, 1, 1, 0)\nreached = true\n",
     "loop.lua:5: 'end' expected (to close 'for' at line 2) near '<eof>'"},
    {"last.lua", "o = Stackora( IrrWindow)\n\no:resetScene( 1) o:addCube() reached = true", // no line feed at the end
     "last.lua:3: bad argument #1 to 'addCube' (number expected, got no value)"},
    // The handles addCube and addSphere give back.
    {"stale.lua",
     "o = Stackora( IrrWindow)\nball = o:addSphere( 0, 5, 0, 1, 1)\no:resetScene()\n"
     "ball:setVelocity( 0, 10, 0)\nreached = true\n",
     "stale.lua:4: body removed by resetScene: a body's handle lasts only until the next reset"},
    {"thrown.lua", "o = Stackora( IrrWindow)\no:addCube( 0, 0, 0, 9, 1, 9, 0):setVelocity( 1, 0, 0)\nreached = true\n",
     "thrown.lua:2: a body of mass 0 never moves: it takes no velocity"},
    {"rubber.lua", "o = Stackora( IrrWindow)\no:addSphere( 0, 5, 0, 1, 1):setFriction( 0.9):setBounce( 1.5)\nreached = true\n",
     "rubber.lua:2: bad argument #1 to 'setBounce' (bounce must be from 0 to 1)"},
    // The limits of the window, reported as such.
    {"hoard.lua", "s = 'x'\nwhile true do s = s .. s end\nreached = true\n",
     "hoard.lua: not enough memory: a script may hold at most 256 MiB"},
    // A floor so wide that its bounds overflow single precision would spoil
    // the ball landing on it.
    {"vast.lua",
     "o = Stackora( IrrWindow)\no:resetScene()\no:addSphere( 0, 2, 0, 1, 1)\n"
     "o:addCube( 0, 0, 0, 3e38, 1, 3e38, 0)\n",
     "vast.lua:4: bad argument #4 to 'addCube' (size must be at most 100000000)"},
    // A box a millionth wide and 1e-20 thick inside a ball of radius 1000:
    // the world stops it, and the checker names it.
    {"wedged.lua",
     "o = Stackora( IrrWindow)\no:resetScene()\no:addSphere(4.826, 35.251, 3.374, 1000.0, 0)\n"
     "o:addCube(11.12, 8.774, -13.414, 1e-06, 1e-20, 2.992, 10)\n",
     "wedged.lua: after 0.7 s, body 2 of 2 (a box 9.98378e-07 x 0 x 2.992 of mass 10) is no longer finite"},
};

} // namespace

TEST(ScriptCheck, ABrokenScriptIsReportedAtItsLineWithLuasMessageAndStopsThere)
{
    for (const Broken& script : brokenScripts) {
        SCOPED_TRACE(script.name);
        const Check result = check(script.name, script.text);
        EXPECT_FALSE(result.report.passed);
        EXPECT_EQ(result.report.line, script.report);
        EXPECT_FALSE(result.reachedTheEnd);
    }
}

// The time limit's error is raised between two instructions of whatever
// runs; it is reported at the line that ran then.
TEST(ScriptCheck, ARunawayScriptStopsAtTheTimeLimitAtTheLineThatRan)
{
    const std::chrono::milliseconds limit(200);
    const Broken runaways[] = {
        {"spin.lua", "o = Stackora( IrrWindow)\nn = 0\nwhile true do n = n + 1 end\nreached = true\n",
         "spin.lua:3: script stopped: it ran longer than 200 ms"},
        {"deep.lua",
         "function spin()\n"
         "  local n = 0\n"
         "  repeat n = n + 1 until false\n" // 3
         "end\n"
         "\n"
         "spin()\n"
         "reached = true\n",
         "deep.lua:3: script stopped: it ran longer than 200 ms"},
        {"busy.lua", "o = Stackora( IrrWindow)\nwhile true do\n  o:resetScene()\nend\n",
         "busy.lua:3: script stopped: it ran longer than 200 ms"},
    };
    for (const Broken& script : runaways) {
        SCOPED_TRACE(script.name);
        const Check result = check(script.name, script.text, 10, limit);
        EXPECT_FALSE(result.report.passed);
        EXPECT_EQ(result.report.line, script.report);
        EXPECT_FALSE(result.reachedTheEnd);
    }
}

TEST(ScriptCheck, AScriptThatRunsToItsEndIsReportedWithItsBodiesAndTheirMotion)
{
    struct Case
    {
        std::string text;
        double seconds;
        const char* report;
    } const cases[] = {
        // A floor and a crate on it, which comes to rest.
        {"o = Stackora( IrrWindow)\no:resetScene()\no:addCube( 0, 0, 0, 100, 1, 100, 0)\n"
         "o:addCube( 0, 1.5, 0, 2, 2, 2, 4)\n",
         10, "scene.lua: 2 bodies made; after 10 s: all at rest, none beyond 1000 on any axis"},
        // With no floor the ball falls for good; the static box stands far out.
        {"o = Stackora( IrrWindow)\no:resetScene()\no:addSphere( 0, 10, 0, 1, 1)\no:addCube( 0, 1500, 0, 1, 1, 1, 0)\n",
         2.5, "scene.lua: 2 bodies made; after 2.5 s: 1 of 2 not yet at rest, 1 beyond 1000 on an axis"},
        // Balls falling for good; one alone.
        {"o = Stackora( IrrWindow)\no:resetScene()\no:addSphere( 0, 10, 0, 1, 1)\no:addSphere( 5, 10, 0, 1, 1)\n", 10,
         "scene.lua: 2 bodies made; after 10 s: none at rest yet, none beyond 1000 on any axis"},
        // Fallen out of the world's box, where it is stopped.
        {"o = Stackora( IrrWindow)\no:resetScene()\no:addSphere( 0, 10, 0, 1, 1)\n", 20,
         "scene.lua: 1 body made; after 20 s: at rest, beyond 1000 on an axis"},
        {"o = Stackora( IrrWindow)\no:resetScene()\no:addCube( 0, 0, 0, 100, 1, 100, 0)\n", 10,
         "scene.lua: 1 body made; after 10 s: at rest, within 1000 on every axis"},
        // No time to come to rest.
        {"o = Stackora( IrrWindow)\no:resetScene()\no:addCube( 0, 0, 0, 100, 1, 100, 0)\n"
         "o:addCube( 0, 1.5, 0, 2, 2, 2, 4)\n",
         0, "scene.lua: 2 bodies made; after 0 s: 1 of 2 not yet at rest, none beyond 1000 on any axis"},
        {"o = Stackora( IrrWindow)\no:resetScene()\n", 10, "scene.lua: no body made"},
        // A tilted ramp, a ball thrown onto it, spinning, and a bouncing one.
        {"o = Stackora( IrrWindow)\no:resetScene()\no:addCube( 0, 0, 0, 100, 1, 100, 0):setBounce( 1)\n"
         "o:addCube( 0, 2, 0, 10, 0.5, 4, 0):turn( 0, 0, 15):setFriction( 0.2)\n"
         "o:addSphere( -8, 6, 0, 0.5, 1):setVelocity( 4, 0, 0):setSpin( 0, 0, -360)\n"
         "o:addSphere( 20, 10, 0, 1, 1):setBounce( 1)\n",
         3, "scene.lua: 4 bodies made; after 3 s: 2 of 4 not yet at rest, none beyond 1000 on any axis"},
        // Runs after the start, as F5 does: `o` is the built-in script's and
        // its scene is still there.
        {"o:addSphere( 30, 0.5 + 1, 0, 1, 1)\n", 10,
         "scene.lua: 1 body made, beside the start scene's 81 (the script calls no resetScene); after 10 s: "
         "all at rest, none beyond 1000 on any axis"},
        {"", 10,
         "scene.lua: no body made, beside the start scene's 81 (the script calls no resetScene); after 10 s: "
         "all at rest, none beyond 1000 on any axis"},
        // The time stepped, in whole steps of 1/60 s: none for 1 ms, one for 10 ms.
        {"o = Stackora( IrrWindow)\no:resetScene()\no:addSphere( 0, 10, 0, 1, 1)\n", 0.001,
         "scene.lua: 1 body made; after 0 s: not yet at rest, within 1000 on every axis"},
        {"o = Stackora( IrrWindow)\no:resetScene()\no:addSphere( 0, 10, 0, 1, 1)\n", 0.01,
         "scene.lua: 1 body made; after 0.02 s: not yet at rest, within 1000 on every axis"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Check result = check("scene.lua", c.text, c.seconds);
        EXPECT_TRUE(result.report.passed);
        EXPECT_EQ(result.report.line, c.report);
        EXPECT_EQ(result.report.warnings, std::vector<std::string>());
    }
}

// The window draws such a body untextured and logs why on its console; the
// checker gives the same reason at the script's line. Run from the build
// folder, where ./media lies, as the window is.
TEST(ScriptCheck, EveryBodyTheWindowWouldDrawUntexturedIsAWarningAtItsLine)
{
    const std::string start = "o = Stackora( IrrWindow)\no:resetScene()\n";
    const std::string missing = "warning: body drawn untextured: Could not open file of texture: ./media/gone.png: "
                                "No such file or directory";
    struct Case
    {
        const char* name;
        std::string text; // after the two lines of `start`
        std::vector<std::string> warnings;
        const char* ending; // of the report's line
    } const cases[] = {
        {"shipped and default", "o:addCube( 0, 0, 0, 1, 1, 1, 0, './media/rockwall.png')\no:addSphere( 0, 5, 0, 1, 0)\n"
         "o:addSphere( 0, 9, 0, 1, 0, '')\n", {}, "none beyond 1000 on any axis"},
        {"missing", "o:addCube( 0, 0, 0, 1, 1, 1, 0, './media/gone.png')\n", {"scene.lua:3: " + missing},
         "; 1 warning"},
        {"in a loop, once", "for i = 1, 3 do\n  o:addCube( 0, i, 0, 1, 1, 1, 0, './media/gone.png')\nend\n",
         {"scene.lua:4: " + missing}, "; 1 warning"},
        {"on two lines, twice", "o:addCube( 0, 0, 0, 1, 1, 1, 0, './media/gone.png')\n"
         "o:addSphere( 0, 5, 0, 1, 0, './media/gone.png')\n", {"scene.lua:3: " + missing, "scene.lua:4: " + missing},
         "; 2 warnings"},
        {"in a function, at its line",
         "function crate( y)\n  o:addCube( 0, y, 0, 1, 1, 1, 0, './media/gone.png')\nend\ncrate( 1)\n",
         {"scene.lua:4: " + missing}, "; 1 warning"},
        {"no image", "o:addCube( 0, 0, 0, 1, 1, 1, 0, './CMakeCache.txt')\n",
         {"scene.lua:3: warning: body drawn untextured: Could not load texture: ./CMakeCache.txt: "
          "not a PNG, JPEG or BMP image"}, "; 1 warning"},
        {"a folder", "o:addSphere( 0, 0, 0, 1, 0, './media')\n",
         {"scene.lua:3: warning: body drawn untextured: Could not open file of texture: ./media: a directory"},
         "; 1 warning"},
        {"too long for a path", "local a = 'a'\nfor k = 1, 13 do a = a .. a end\no:addSphere( 0, 0, 0, 1, 0, a)\n",
         {"scene.lua:5: warning: body drawn untextured: Could not open file of texture: " + std::string(200, 'a')
          + "...: longer than 4095 bytes, which no path of a file is"}, "; 1 warning"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Check result = check("scene.lua", start + c.text);
        EXPECT_TRUE(result.report.passed);
        EXPECT_EQ(result.report.warnings, c.warnings);
        const std::string& line = result.report.line;
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), std::strlen(c.ending))), c.ending) << line;
    }

    // A script that stops keeps the warnings before its error.
    const Check stopped
        = check("scene.lua", start + "o:addCube( 0, 0, 0, 1, 1, 1, 0, './media/gone.png')\nprint( 1)\n");
    EXPECT_FALSE(stopped.report.passed);
    EXPECT_EQ(stopped.report.line, "scene.lua:4: attempt to call global 'print' (a nil value)");
    EXPECT_EQ(stopped.report.warnings, std::vector<std::string>{"scene.lua:3: " + missing});

    // A new missing file for each body: the first ones, and a word of the rest.
    const Check many
        = check("scene.lua", start + "for i = 1, 250 do\n  o:addSphere( 0, i * 3, 0, 1, 0, 'gone-' .. i)\nend\n");
    ASSERT_EQ(many.report.warnings.size(), maxScriptWarnings + 1);
    EXPECT_EQ(many.report.warnings[99], "scene.lua:4: warning: body drawn untextured: Could not open file of texture: "
                                        "gone-100: No such file or directory");
    EXPECT_EQ(many.report.warnings[100], "scene.lua: warning: more warnings than these 100, not shown");
    EXPECT_EQ(many.report.line.substr(many.report.line.rfind(';')), "; 100 warnings and more");
}

TEST(ScriptCheck, TheArgumentsAreTheSimulatedTimeAndTheFiles)
{
    struct Case
    {
        std::vector<std::string> arguments;
        double seconds;
        std::vector<std::string> files;
        bool strict = false;
        bool clipboard = false;
    } const cases[] = {
        {{"tower.lua"}, 10, {"tower.lua"}},
        {{"--seconds", "2.5", "a.lua", "b.lua"}, 2.5, {"a.lua", "b.lua"}},
        {{"a.lua", "--seconds=0"}, 0, {"a.lua"}},
        {{"--seconds", "86400", "-"}, 86400, {"-"}},
        {{"--", "--seconds", "-x.lua"}, 10, {"--seconds", "-x.lua"}},
        {{"--seconds", ".5", "a.lua"}, 0.5, {"a.lua"}},
        {{"--seconds", "3.", "a.lua"}, 3, {"a.lua"}},
        {{"--seconds", "007", "a.lua"}, 7, {"a.lua"}},
        {{"--strict", "a.lua"}, 10, {"a.lua"}, true},
        {{"--clipboard"}, 10, {}, false, true},
        {{"a.lua", "--clipboard", "--strict", "--seconds", "1"}, 1, {"a.lua"}, true, true},
        {{"--", "--strict", "--clipboard"}, 10, {"--strict", "--clipboard"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        CheckRequest request;
        std::string error;
        ASSERT_TRUE(parseCheckArguments(c.arguments, request, error)) << error;
        EXPECT_EQ(request.seconds, c.seconds);
        EXPECT_EQ(request.files, c.files);
        EXPECT_EQ(request.strict, c.strict);
        EXPECT_EQ(request.clipboard, c.clipboard);
        EXPECT_FALSE(request.help);
    }

    CheckRequest request;
    std::string error;
    ASSERT_TRUE(parseCheckArguments({"--help"}, request, error));
    EXPECT_TRUE(request.help);
}

TEST(ScriptCheck, WrongArgumentsAreRefusedWithTheReason)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char* error;
    } const cases[] = {
        {{}, "no script to check"},
        {{"--seconds", "5"}, "no script to check"},
        {{"a.lua", "--seconds"}, "--seconds needs a number of seconds"},
        {{"--seconds", "soon", "a.lua"}, "--seconds takes a number from 0 to 86400, not 'soon'"},
        {{"--seconds", "5s", "a.lua"}, "--seconds takes a number from 0 to 86400, not '5s'"},
        {{"--seconds", "-1", "a.lua"}, "--seconds takes a number from 0 to 86400, not '-1'"},
        {{"--seconds", "nan", "a.lua"}, "--seconds takes a number from 0 to 86400, not 'nan'"},
        {{"--seconds", "1e9", "a.lua"}, "--seconds takes a number from 0 to 86400, not '1e9'"},
        {{"--seconds=", "a.lua"}, "--seconds takes a number from 0 to 86400, not ''"},
        // Decimal numbers only.
        {{"--seconds", "0x10", "a.lua"}, "--seconds takes a number from 0 to 86400, not '0x10'"},
        {{"--seconds", "1e2", "a.lua"}, "--seconds takes a number from 0 to 86400, not '1e2'"},
        {{"--seconds", "-0", "a.lua"}, "--seconds takes a number from 0 to 86400, not '-0'"},
        {{"--seconds", "+1", "a.lua"}, "--seconds takes a number from 0 to 86400, not '+1'"},
        {{"--seconds", "inf", "a.lua"}, "--seconds takes a number from 0 to 86400, not 'inf'"},
        {{"--seconds", " 1", "a.lua"}, "--seconds takes a number from 0 to 86400, not ' 1'"},
        {{"--seconds", ".", "a.lua"}, "--seconds takes a number from 0 to 86400, not '.'"},
        {{"--seconds", "1.2.3", "a.lua"}, "--seconds takes a number from 0 to 86400, not '1.2.3'"},
        {{"--seconds", "86400.5", "a.lua"}, "--seconds takes a number from 0 to 86400, not '86400.5'"},
        {{"-s", "5", "a.lua"}, "unknown option -s"},
        {{"--second", "5", "a.lua"}, "unknown option --second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        CheckRequest request;
        std::string error;
        EXPECT_FALSE(parseCheckArguments(c.arguments, request, error));
        EXPECT_EQ(error, c.error);
    }
}

// The checker reads a file as the window reads a paste of it, and F5 runs
// each character's low byte: the same bytes make the same scene in both.
TEST(ScriptCheck, AFileRunsAsAPasteOfItRunsInTheWindow)
{
    using namespace std::string_literals;
    // One ball for each byte that Lua sees in the string.
    const auto ballsFor = [](const std::string& bytes) {
        return "o = Stackora( IrrWindow)\no:resetScene()\nfor i = 1, #\"" + bytes
               + "\" do o:addSphere( i * 3, 1, 0, 1, 0) end\n";
    };
    struct Case
    {
        const char* name;
        std::string bytes;
        std::size_t balls;
    } const cases[] = {
        {"Utf8", ballsFor("\xC3\xA4"), 1},
        {"Latin1", ballsFor("\xE4"), 1},
        {"AboveLatin1", ballsFor("\xE2\x82\xAC"), 1},
        {"ByteOrderMark", "\xEF\xBB\xBF" + ballsFor("ab"), 2},
        // Not UTF-8 as a whole: every byte is a character.
        {"Mixed", ballsFor("\xC3\xA4\xE4"), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IrrlichtWindow checked(irr::video::EDT_NULL);
        const ScriptReport report = checkScriptFile(checked, "scene.lua", c.bytes, 0);
        EXPECT_TRUE(report.passed) << report.line;
        EXPECT_EQ(checked.bodies.size(), c.balls);

        IrrlichtWindow pasted(irr::video::EDT_NULL);
        pasted.scriptEditor->setText(L"");
        pasteIntoEditor(*pasted.scriptEditor, editorTextFromBytes(c.bytes));
        pasted.runEditorScript();
        EXPECT_EQ(pasted.bodies.size(), c.balls) << "in the window";
    }
}

// The window's editor would end such a script without a word; the checker
// says where.
TEST(ScriptCheck, AFileThatHoldsANulFailsAtItsLine)
{
    using namespace std::string_literals;
    struct Case
    {
        std::string bytes;
        const char* report;
    } const cases[] = {
        {"o = Stackora( IrrWindow)\no:resetScene()\n\0o:addCube( 0, 0, 0, 1, 1, 1, 0)\n"s,
         "nul.lua:3: a NUL byte ends the script here: the window would run only what comes before it"},
        {"\0"s, "nul.lua:1: a NUL byte ends the script here: the window would run only what comes before it"},
        {"o = Stackora( IrrWindow)\n-- \xC4\x80\n",
         "nul.lua:2: U+0100, which F5 makes a NUL byte, ends the script here: the window would run only what "
         "comes before it"},
        // Lines counted as Lua counts them: each of \n, \r, \r\n and \n\r ends one.
        {"x = 1\ry = 2\rz = 3\r\0"s, "nul.lua:4: a NUL byte ends the script here: the window would run only what "
                                    "comes before it"},
        {"x = 1\r\ny = 2\r\nz = 3\r\n\0"s, "nul.lua:4: a NUL byte ends the script here: the window would run only "
                                          "what comes before it"},
        {"x = 1\n\ry = 2\n\rz = 3\n\r\0"s, "nul.lua:4: a NUL byte ends the script here: the window would run only "
                                          "what comes before it"},
        {"x = 1\r\r\n\n\r\0"s, "nul.lua:4: a NUL byte ends the script here: the window would run only what comes "
                              "before it"},
        // U+010D is a \r in the bytes F5 runs.
        {"x = 1 -- \xC4\x8D\0"s, "nul.lua:2: a NUL byte ends the script here: the window would run only what comes "
                                "before it"},
    };
    for (const Case& c : cases) {
        IrrlichtWindow window(irr::video::EDT_NULL);
        const ScriptReport report = checkScriptFile(window, "nul.lua", c.bytes, 1);
        EXPECT_FALSE(report.passed);
        EXPECT_EQ(report.line, c.report);
    }
}

// The program itself, as a person starts it from a console with no display.
namespace {

struct ProgramRun
{
    int exitCode;
    std::string out;
    std::string err;
};

class CheckProgram : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path()
                 / ("stackora-check-test-" + std::to_string(::getpid()) + "-"
                    + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string write(const std::string& name, const std::string& text)
    {
        std::ofstream(folder / name, std::ios::binary) << text;
        return (folder / name).string();
    }

    // Runs the program in the folder, with DISPLAY unset unless `environment`
    // sets it.
    ProgramRun run(const std::string& arguments, const std::string& environment = "")
    {
        const std::string command = "cd '" + folder.string() + "' && env -u DISPLAY " + environment + " '" STACKORA_CHECK
                                    "' " + arguments + " >out.txt 2>err.txt";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(folder / "out.txt"), readFile(folder / "err.txt")};
    }

    std::filesystem::path folder;
};

const char* const goodScript = "o = Stackora( IrrWindow)\no:resetScene()\no:addCube( 0, 0, 0, 100, 1, 100, 0)\n";
const char* const goodReport = "good.lua: 1 body made; after 10 s: at rest, within 1000 on every axis\n";

} // namespace

TEST_F(CheckProgram, ExitsWith0WhenEveryScriptPassesAnd1WhenAnyFails)
{
    write("good.lua", goodScript);
    write("bad.lua", "o = Stackora( IrrWindow)\nprint( o)\n");

    ProgramRun passed = run("good.lua");
    EXPECT_EQ(passed.exitCode, 0);
    EXPECT_EQ(passed.out, goodReport);
    EXPECT_EQ(passed.err, "");

    // Every file is checked, in the order given.
    ProgramRun failed = run("bad.lua good.lua");
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, std::string("bad.lua:2: attempt to call global 'print' (a nil value)\n") + goodReport);
    EXPECT_EQ(failed.err, "");
}

TEST_F(CheckProgram, ExitsWith2ForFilesItCannotReadAndWrongArguments)
{
    write("good.lua", goodScript);
    std::filesystem::create_directory(folder / "scenes.lua");

    ProgramRun missing = run("missing.lua good.lua scenes.lua");
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.out, goodReport);
    EXPECT_EQ(missing.err, "stackora-check: cannot read missing.lua: No such file or directory\n"
                           "stackora-check: cannot read scenes.lua: Is a directory\n");

    ProgramRun wrong = run("--seconds never good.lua");
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err.rfind("stackora-check: --seconds takes a number from 0 to 86400, not 'never'\nusage: ", 0), 0u)
        << wrong.err;

    ProgramRun none = run("");
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_EQ(none.err.rfind("stackora-check: no script to check\nusage: stackora-check [--seconds S] [--strict] [--clipboard] [FILE...]\n", 0), 0u)
        << none.err;

    ProgramRun help = run("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: stackora-check [--seconds S] [--strict] [--clipboard] [FILE...]\n", 0), 0u) << help.out;
}

// Only regular files are read, and only up to 16 MiB: a device would be
// read until memory ran out, and a FIFO with no writer would block for good.
TEST_F(CheckProgram, ReadsOnlyRegularFilesOfBoundedSize)
{
    write("good.lua", goodScript);
    ASSERT_EQ(::mkfifo((folder / "pipe.lua").c_str(), 0600), 0);
    write("huge.lua", "-- " + std::string(16 << 20, 'x') + "\n");

    ProgramRun refused = run("/dev/zero pipe.lua huge.lua good.lua");
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.out, goodReport);
    EXPECT_EQ(refused.err, "stackora-check: cannot read /dev/zero: not a regular file\n"
                           "stackora-check: cannot read pipe.lua: not a regular file\n"
                           "stackora-check: cannot read huge.lua: larger than 16 MiB\n");
}

TEST_F(CheckProgram, ReadsStandardInputForADash)
{
    write("good.lua", goodScript);
    ProgramRun piped = run("- < good.lua");
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.out, "stdin: 1 body made; after 10 s: at rest, within 1000 on every axis\n");

    write("bad.lua", "o = Stackora( IrrWindow)\nprint( o)\n");
    ProgramRun failed = run("- < bad.lua");
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, "stdin:2: attempt to call global 'print' (a nil value)\n");

    // Standard input is bounded as a file is.
    ProgramRun endless = run("- < /dev/zero");
    EXPECT_EQ(endless.exitCode, 2);
    EXPECT_EQ(endless.err, "stackora-check: cannot read -: larger than 16 MiB\n");
}

// A warning fails the check only under --strict. Texture paths name files
// from the folder the checker lies in, where ./run.sh starts the window,
// wherever the checker is started. A script longer than the editor holds
// runs, but the window would refuse a paste of it.
TEST_F(CheckProgram, WarnsOfWhatTheWindowWouldDoOtherwiseAndFailsForItOnlyWhenStrict)
{
    write("good.lua", goodScript);
    write("textured.lua", std::string(goodScript) + "o:addSphere( 0, 5, 0, 1, 1, './media/wall.bmp')\n");
    write("white.lua", std::string(goodScript) + "o:addSphere( 0, 5, 0, 1, 1, './media/white.bmp')\n");
    const std::string warning = "white.lua:4: warning: body drawn untextured: Could not open file of texture: "
                                "./media/white.bmp: No such file or directory\n";
    const std::string whiteReport = "white.lua: 2 bodies made; after 10 s: all at rest, none beyond 1000 on any axis; "
                                    "1 warning\n";
    // Comment lines of 80 characters make each as many characters long as
    // its name says; "\xC3\xA4" is one.
    const auto commentedTo = [](std::size_t characters) {
        std::string text = std::string(goodScript) + "-- \xC3\xA4\n";
        std::size_t count = text.size() - 1;
        for (; count + 80 <= characters; count += 80)
            text += "--" + std::string(77, 'x') + "\n";
        return text + std::string(characters - count, '\n');
    };
    write("bound.lua", commentedTo(maxEditorChars));
    write("long.lua", commentedTo(maxEditorChars + 1));
    const std::string longWarning = "long.lua: warning: the window would refuse a paste of it: it is "
                                    + std::to_string(maxEditorChars + 1) + " characters long; the editor holds up to "
                                    + std::to_string(maxEditorChars) + "\n";
    const std::string longReport = "long.lua: 1 body made; after 10 s: at rest, within 1000 on every axis; 1 warning\n";
    // A line as long as the editor takes, then one a character longer, on
    // line 6 as Lua counts lines ("\r\n" ends one); "\xE2\x82\xAC" is one.
    const auto lineOf = [](std::size_t characters) {
        return "-- \xE2\x82\xAC" + std::string(characters - 4, 'x') + "\r\n";
    };
    write("wide.lua", std::string(goodScript) + lineOf(maxEditorLineChars) + "\r\n" + lineOf(maxEditorLineChars + 1)
                          + lineOf(maxEditorLineChars + 2));
    const std::string wideWarning = "wide.lua:6: warning: the window would refuse a paste of it: this line is "
                                    + std::to_string(maxEditorLineChars + 1)
                                    + " characters long; the editor takes lines of up to "
                                    + std::to_string(maxEditorLineChars) + "\n";
    const std::string wideReport = "wide.lua: 1 body made; after 10 s: at rest, within 1000 on every axis; 1 warning\n";
    struct Case
    {
        const char* arguments;
        int exitCode;
        std::string out;
    } const cases[] = {
        {"textured.lua", 0, "textured.lua: 2 bodies made; after 10 s: all at rest, none beyond 1000 on any axis\n"},
        {"white.lua", 0, warning + whiteReport},
        {"--strict textured.lua", 0,
         "textured.lua: 2 bodies made; after 10 s: all at rest, none beyond 1000 on any axis\n"},
        {"--strict white.lua", 1, warning + whiteReport},
        {"white.lua --strict good.lua", 1, warning + whiteReport + goodReport},
        {"long.lua", 0, longWarning + longReport},
        {"--strict long.lua", 1, longWarning + longReport},
        {"--strict bound.lua", 0, "bound.lua: 1 body made; after 10 s: at rest, within 1000 on every axis\n"},
        {"--strict wide.lua", 1, wideWarning + wideReport},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProgramRun checked = run(c.arguments);
        EXPECT_EQ(checked.exitCode, c.exitCode);
        EXPECT_EQ(checked.out, c.out);
        EXPECT_EQ(checked.err, "");
    }
}

// Without a display there is no clipboard to read: a clear word, exit 2.
TEST_F(CheckProgram, SaysWhyItCannotReadTheClipboardWithoutADisplay)
{
    write("good.lua", goodScript);
    const ProgramRun unset = run("--clipboard good.lua");
    EXPECT_EQ(unset.exitCode, 2);
    EXPECT_EQ(unset.out, goodReport);
    EXPECT_EQ(unset.err,
              "stackora-check: cannot read the clipboard: no X display to read it from (DISPLAY is not set)\n");

    // A display number no server can have.
    const ProgramRun nowhere = run("--clipboard", "DISPLAY=:65000");
    EXPECT_EQ(nowhere.exitCode, 2);
    EXPECT_EQ(nowhere.out, "");
    EXPECT_EQ(nowhere.err, "stackora-check: cannot read the clipboard: cannot open the X display :65000\n");
}

// An X server that takes the connection and never answers, as a stopped
// one does: Xlib would wait for it without end. The checker gives up on it
// after the clipboard's wait and a little more, and checks the rest.
TEST_F(CheckProgram, GivesUpOnAnXServerThatNeverAnswers)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int display = 40;
    for (; display < 100; ++display) {
        address.sin_port = htons(std::uint16_t(6000 + display));
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
    }
    ASSERT_LT(display, 100) << "no free port for a display";
    ASSERT_EQ(::listen(listener, 4), 0);

    write("good.lua", goodScript);
    const std::string name = "127.0.0.1:" + std::to_string(display);
    const ProgramRun silent = run("--clipboard good.lua", "DISPLAY=" + name + " timeout 60");
    ::close(listener);
    EXPECT_EQ(silent.exitCode, 2);
    EXPECT_EQ(silent.out, goodReport);
    EXPECT_EQ(silent.err, "stackora-check: cannot read the clipboard: the X display " + name
                              + " did not answer within " + std::to_string((clipboardTimeoutMs + displayAnswerMs) / 1000)
                              + " s\n");
}

TEST_F(CheckProgram, ExitsWith1ForANulByte)
{
    write("nul.lua", std::string(goodScript) + std::string(1, '\0') + "o:addCube( 0, 5, 0, 1, 1, 1, 1)\n");
    ProgramRun nul = run("nul.lua");
    EXPECT_EQ(nul.exitCode, 1);
    EXPECT_EQ(nul.out, "nul.lua:4: a NUL byte ends the script here: the window would run only what comes before it\n");
}

// Lua itself would cut a long name to "..." and its last few dozen bytes.
TEST_F(CheckProgram, NamesALongPathWholeInEveryLine)
{
    const std::string path = "scenes-of-a-long-afternoon/" + std::string(70, 'n') + ".lua";
    std::filesystem::create_directory(folder / "scenes-of-a-long-afternoon");
    write(path, "o = Stackora( IrrWindow)\n\no:addCube( 0, 0, 0)\n");
    ProgramRun failed = run(path);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, path + ":3: bad argument #4 to 'addCube' (number expected, got no value)\n");

    write(path, "o = Stackora( IrrWindow)\n\no:addCube( 0, 0, 0 o)\n");
    ProgramRun syntax = run(path);
    EXPECT_EQ(syntax.out, path + ":3: ')' expected near 'o'\n");
}

// The window's own limit of 30 s, not one of the checker's.
TEST_F(CheckProgram, StopsAnEndlessScriptAtTheWindowsTimeLimit)
{
    write("endless.lua", "o = Stackora( IrrWindow)\n\nwhile true do end\n");
    const auto start = std::chrono::steady_clock::now();
    ProgramRun endless = run("endless.lua");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(endless.exitCode, 1);
    EXPECT_EQ(endless.out, "endless.lua:3: script stopped: it ran longer than 30000 ms\n");
    EXPECT_GE(took, std::chrono::seconds(30));
}
