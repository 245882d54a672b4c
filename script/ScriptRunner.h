#pragma once

#include <string>

struct lua_State;

// What a script's run came to: status 0 when it ran to its end, else Lua's
// (LUA_ERRSYNTAX, LUA_ERRRUN, LUA_ERRMEM, LUA_ERRERR) with Lua's message.
struct ScriptOutcome
{
    int status = 0;
    std::string message;
};

// Runs `text` as the editor's runner does (one chunk, up to a NUL if it
// holds one, under the state's limits) but keeps the error. The chunk is
// named `name`, so messages read "name:9: ...", and a run-time error names
// the line of the script that was running when it was raised.
ScriptOutcome runNamedScript(lua_State* L, const std::string& text, const std::string& name);
