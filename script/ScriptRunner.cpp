#include "script/ScriptRunner.h"

#include <cstring>

#include "app/IrrlichtWindow.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "script/EditorText.h"
#include "script/ScriptClass.h"
#include "script/ScriptLimits.h"

using namespace irr;

namespace {

// Tells the window that a script runs, for as long as it lives.
class ScriptRun
{
public:
    explicit ScriptRun(IrrlichtWindow* window) : window(window)
    {
        if (window)
            window->scriptStarts();
    }
    ~ScriptRun()
    {
        if (window)
            window->scriptEnded();
    }
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

private:
    IrrlichtWindow* window;
};

} // namespace

void IrrlichtWindow::runEditorScript()
{
    const std::string chunk = chunkFromEditorText(scriptEditor->getText());

    const int top = lua_gettop(luaState);
    const ScriptRun run(this);
    const bool ranOutOfMemory = !isPrecompiledChunk(chunk.c_str())
        && luaL_loadstring(luaState, chunk.c_str()) == 0 && callWithTimeLimit(luaState) == LUA_ERRMEM;
    // Errors are not shown and returned values are not used: drop them all.
    lua_settop(luaState, top);
    // What such a run kept where the next could reach it (a global table it
    // filled, say) would leave every later run too little memory to work:
    // the next starts as after a start of the program instead.
    if (ranOutOfMemory)
        publishAnew(luaState);
}

namespace {

// The message past a leading "source:line: ", or the whole message when it
// does not start with a place in that source.
const char* pastPlace(const char* message, const char* source)
{
    const std::size_t length = std::strlen(source);
    if (std::strncmp(message, source, length) != 0 || message[length] != ':')
        return message;
    const char* digit = message + length + 1;
    const char* end = digit;
    while (*end >= '0' && *end <= '9')
        ++end;
    return end > digit && end[0] == ':' && end[1] == ' ' ? end + 2 : message;
}

// The message handler: leads the error with the place in the script that
// was running, the innermost function with a line. Lua and the methods put
// that place there already; an error raised from the time limit's count
// hook names the caller's line instead, or none at the chunk's top level.
// No C++ object lives here: Lua leaves by longjmp should it run out of memory.
int placeError(lua_State* L)
{
    const char* message = lua_tostring(L, 1);
    if (!message)
        return 1;
    lua_Debug frame;
    for (int level = 1; lua_getstack(L, level, &frame); ++level) {
        lua_getinfo(L, "Sl", &frame);
        if (frame.currentline > 0) {
            lua_pushfstring(L, "%s:%d: %s", frame.short_src, frame.currentline, pastPlace(message, frame.short_src));
            return 1;
        }
    }
    return 1;
}

} // namespace

ScriptOutcome runNamedScript(lua_State* L, const std::string& text, const std::string& name)
{
    const int top = lua_gettop(L);
    lua_pushcfunction(L, placeError);
    const int handler = lua_gettop(L);
    ScriptOutcome outcome;
    const std::string chunkName = "@" + name;
    IrrlichtWindow* window = boundWindowOf(L);
    const ScriptRun run(window);
    if (isPrecompiledChunk(text.c_str())) {
        // Lua would undump it, and its loader trusts what it reads.
        outcome.status = LUA_ERRSYNTAX;
        lua_pushfstring(L, "%s: precompiled code is not run, only script text", name.c_str());
    } else {
        outcome.status = luaL_loadbuffer(L, text.c_str(), std::strlen(text.c_str()), chunkName.c_str());
    }
    if (outcome.status == 0)
        outcome.status = callWithTimeLimit(L, handler);
    if (outcome.status != 0) {
        const char* message = lua_tostring(L, -1);
        outcome.message = message ? message : "(an error without a message)";
    }
    lua_settop(L, top);
    return outcome;
}
