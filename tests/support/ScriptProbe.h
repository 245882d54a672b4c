#pragma once

// Looks into the window's Lua state from a test: runs chunks the way the
// runner does but keeps their error, and reads globals and instances.

#include <set>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "app/IrrlichtWindow.h"
#include "script/ScriptClass.h"
#include "script/ScriptLimits.h"
#include "script/StackoraGame.h"

// Compiles and runs `chunk` under the window's limits; the error message, or
// "" when it ran to its end. The stack is left as it was.
inline std::string runChunk(lua_State* L, const char* chunk)
{
    const int top = lua_gettop(L);
    std::string error;
    if (luaL_loadstring(L, chunk) != 0 || callWithTimeLimit(L) != 0) {
        const char* message = lua_tostring(L, -1);
        error = message ? message : "(error without a message)";
    }
    lua_settop(L, top);
    return error;
}

inline std::string runChunk(IrrlichtWindow& window, const char* chunk)
{
    return runChunk(window.luaState, chunk);
}

// The string keys of the table at `index` (not a relative one), which must
// hold nothing else.
inline std::set<std::string> keysOf(lua_State* L, int index)
{
    std::set<std::string> keys;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        lua_pop(L, 1);
        keys.insert(lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "<key of another type>");
    }
    return keys;
}

inline int globalType(lua_State* L, const char* name)
{
    lua_getfield(L, LUA_GLOBALSINDEX, name);
    const int type = lua_type(L, -1);
    lua_pop(L, 1);
    return type;
}

inline double globalNumber(lua_State* L, const char* name)
{
    lua_getfield(L, LUA_GLOBALSINDEX, name);
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

// The bytes of a global string; "<not a string>" for any other value.
inline std::string globalString(lua_State* L, const char* name)
{
    lua_getfield(L, LUA_GLOBALSINDEX, name);
    std::string value = "<not a string>";
    if (lua_type(L, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* bytes = lua_tolstring(L, -1, &length);
        value.assign(bytes, length);
    }
    lua_pop(L, 1);
    return value;
}

// The object behind the Stackora instance at `index`, or null when the value
// there is no instance.
inline stackoraGame* gameAt(lua_State* L, int index)
{
    void* block = lua_touserdata(L, index);
    if (!block || lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index))
        return nullptr;
    lua_getfield(L, LUA_REGISTRYINDEX, scriptClassName);
    const bool isInstance = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return isInstance ? *static_cast<stackoraGame**>(block) : nullptr;
}

inline stackoraGame* globalGame(lua_State* L, const char* name)
{
    lua_getfield(L, LUA_GLOBALSINDEX, name);
    stackoraGame* game = gameAt(L, -1);
    lua_pop(L, 1);
    return game;
}
