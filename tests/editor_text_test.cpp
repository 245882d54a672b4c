// Bytes from outside (a paste, a file) as the editor's text, and the
// editor's text as the chunk F5 runs.
#include <gtest/gtest.h>

#include <string>

#include "script/EditorText.h"
#include "script/ScriptRunner.h"
#include "support/ScriptProbe.h"
#include "support/TestWindow.h"

namespace {

using namespace std::string_literals;

TEST(EditorText, ValidUtf8IsDecodedAndAnythingElseTakenAsLatin1)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::wstring text;
    } const cases[] = {
        {"Empty", "", L""},
        {"Ascii", "o:resetScene()\n", L"o:resetScene()\n"},
        {"TwoBytes", "2 \xC3\x97 3", L"2 \u00D7 3"},
        {"ThreeBytes", "\xE2\x82\xAC", L"\u20AC"},
        {"FourBytes", "\xF0\x9F\x8E\xB2", L"\U0001F3B2"},
        {"Highest", "\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
        {"Latin1", "-- caf\xE9", L"-- caf\u00E9"},
        // One bad byte makes the whole text Latin-1, the valid pair too.
        {"Mixed", "\xC3\xA9 \xE9", L"\u00C3\u00A9 \u00E9"},
        {"Overlong", "\xC0\x80", L"\u00C0\u0080"},
        {"OverlongThree", "\xE0\x80\xAF", L"\u00E0\u0080\u00AF"},
        {"Surrogate", "\xED\xA0\x80", L"\u00ED\u00A0\u0080"},
        {"BeyondUnicode", "\xF4\x90\x80\x80", L"\u00F4\u0090\u0080\u0080"},
        {"CutShort", "ab\xE2\x82", L"ab\u00E2\u0082"},
        {"LoneContinuation", "\x80", L"\u0080"},
        {"ByteOrderMark", "\xEF\xBB\xBFo = 1", L"o = 1"},
        {"ByteOrderMarkOnly", "\xEF\xBB\xBF", L""},
        {"ByteOrderMarkThenLatin1", "\xEF\xBB\xBF\xE9", L"\u00E9"},
        {"OnlyTheFirstMarkGoes", "\xEF\xBB\xBF\xEF\xBB\xBF", L"\uFEFF"},
        {"Nul", "a\0b"s, L"a\0b"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(editorTextFromBytes(c.bytes), c.text);
    }
}

TEST(EditorText, TheChunkIsEachCharactersLowByteUpToOneThatNarrowsToNul)
{
    struct Case
    {
        const char* name;
        std::wstring text;
        std::string chunk;
    } const cases[] = {
        {"Ascii", L"x = 1", "x = 1"},
        {"Latin1", L"-- caf\u00E9", "-- caf\xE9"},
        {"AboveLatin1", L"\u20AC\U0001F3B2", "\xAC\xB2"},
        {"Nul", L"a\0b"s, "a"},
        {"NarrowsToNul", L"a\u0100b", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chunkFromEditorText(c.text.c_str()), c.chunk);
        EXPECT_EQ(chunkLength(c.text.c_str()), c.chunk.size());
    }
}

// A file's bytes and a paste of them reach Lua as F5 runs them.
TEST(EditorText, AFileOfLatin1BytesRunsAsItsBytes)
{
    for (int byte = 1; byte < 256; ++byte) {
        const std::string bytes(1, char(byte));
        EXPECT_EQ(chunkFromEditorText(editorTextFromBytes(bytes).c_str()), bytes) << byte;
    }
}

int appendTo(lua_State*, const void* bytes, std::size_t size, void* out)
{
    static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
    return 0;
}

// Lua's loader of precompiled code trusts what it reads; a paste of such
// bytes, or a file of them, must never reach it.
TEST(EditorText, PrecompiledCodeIsNeverRun)
{
    lua_State* compiler = luaL_newstate();
    ASSERT_EQ(luaL_loadstring(compiler, "reached = true"), 0);
    std::string code;
    lua_dump(compiler, appendTo, &code);
    lua_close(compiler);
    ASSERT_EQ(code.compare(0, 4, "\033Lua"), 0);

    IrrlichtWindow window(irr::video::EDT_NULL);
    runScript(window, editorTextFromBytes(code).c_str());
    EXPECT_EQ(globalType(window.luaState, "reached"), LUA_TNIL) << "F5 ran it";

    const ScriptOutcome outcome = runNamedScript(window.luaState, code, "code.luac");
    EXPECT_EQ(globalType(window.luaState, "reached"), LUA_TNIL) << "the checker's run ran it";
    EXPECT_EQ(outcome.status, LUA_ERRSYNTAX);
    EXPECT_EQ(outcome.message, "code.luac: precompiled code is not run, only script text");
}

} // namespace
