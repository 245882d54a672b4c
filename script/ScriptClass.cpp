#include "script/ScriptClass.h"

#include <cstdio>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "script/BodyHandle.h"
#include "script/StackoraGame.h"

const char* const scriptClassName = "Stackora";

const ScriptMethod methodTable[] = {
    {"addCube", &stackoraGame::addCube},
    {"addSphere", &stackoraGame::addSphere},
    {"resetScene", &stackoraGame::resetScene},
    {nullptr, nullptr},
};

void registerScriptClass(lua_State* L)
{
    lua_createtable(L, 0, 0);
    const int classTable = lua_gettop(L);
    luaL_newmetatable(L, scriptClassName);
    const int instanceMetatable = lua_gettop(L);

    lua_pushstring(L, scriptClassName);
    lua_pushvalue(L, classTable);
    lua_settable(L, LUA_GLOBALSINDEX);

    lua_pushvalue(L, classTable);
    lua_setfield(L, instanceMetatable, "__metatable");
    lua_pushvalue(L, classTable);
    lua_setfield(L, instanceMetatable, "__index");
    lua_pushcfunction(L, describeInstance);
    lua_setfield(L, instanceMetatable, "__tostring");
    lua_pushcfunction(L, collectInstance);
    lua_setfield(L, instanceMetatable, "__gc");

    lua_createtable(L, 0, 0);
    const int classMetatable = lua_gettop(L);
    lua_pushstring(L, "__call");
    lua_pushcfunction(L, constructInstance);
    lua_pushstring(L, "new");
    lua_pushvalue(L, -2);
    lua_settable(L, classTable);
    lua_settable(L, classMetatable);
    lua_setmetatable(L, classTable);

    for (const ScriptMethod* entry = methodTable; entry->name; ++entry) {
        lua_pushstring(L, entry->name);
        lua_pushlightuserdata(L, const_cast<ScriptMethod*>(entry));
        lua_pushcclosure(L, dispatchMethod, 1);
        lua_settable(L, classTable);
    }

    lua_settop(L, -3);
    registerBodyHandleClass(L);
}

namespace {
const char* const windowRegistryKey = "Stackora.window";
}

void publishWindow(lua_State* L, IrrlichtWindow* window)
{
    lua_pushlightuserdata(L, window);
    lua_setfield(L, LUA_GLOBALSINDEX, "IrrWindow");
    lua_pushlightuserdata(L, window);
    lua_setfield(L, LUA_REGISTRYINDEX, windowRegistryKey);
}

IrrlichtWindow* boundWindowOf(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, windowRegistryKey);
    auto* window = static_cast<IrrlichtWindow*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return window;
}

namespace {

int replaceGlobals(lua_State* L)
{
    IrrlichtWindow* window = boundWindowOf(L);
    lua_createtable(L, 0, 2);
    lua_pushvalue(L, -1);
    lua_replace(L, LUA_GLOBALSINDEX);
    // The functions made here take this function's environment, which was
    // the old global table: they would keep it, and all it holds, for good.
    lua_replace(L, LUA_ENVIRONINDEX);
    // The instances' metatable now leads to the new class only.
    registerScriptClass(L);
    publishWindow(L, window);
    // What the old globals held is garbage now. An instance among it is
    // finalized by the first collection and keeps what it refers to (the old
    // globals, as its environment) through it; the second frees that.
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

} // namespace

void publishAnew(lua_State* L)
{
    if (lua_cpcall(L, replaceGlobals, nullptr) != 0)
        lua_pop(L, 1);
}

int constructInstance(lua_State* L)
{
    // Lua passes the class table first and the window handle second; with
    // fewer arguments the missing ones are nil, so there is always a first
    // one to drop and the handle's place holds something.
    lua_settop(L, 2);
    lua_remove(L, 1);
    // The userdata comes first: should Lua run out of memory making it, no
    // object exists yet that nothing would delete.
    auto** handle = static_cast<stackoraGame**>(lua_newuserdata(L, sizeof(stackoraGame*)));
    *handle = nullptr;
    lua_getfield(L, LUA_REGISTRYINDEX, scriptClassName);
    lua_setmetatable(L, -2);
    *handle = new stackoraGame(L);
    return 1;
}

int dispatchMethod(lua_State* L)
{
    auto** handle = static_cast<stackoraGame**>(luaL_checkudata(L, 1, scriptClassName));
    if (!handle)
        luaL_typerror(L, 1, scriptClassName);
    stackoraGame* game = *handle;
    // Lua finalizes an instance one collection before it frees it, and a
    // table with weak keys can hand it out in between, its object deleted.
    if (!game)
        return luaL_error(L, "%s object has been collected", scriptClassName);
    lua_remove(L, 1);
    const auto* entry = static_cast<const ScriptMethod*>(lua_touserdata(L, lua_upvalueindex(1)));
    return (game->*(entry->method))(L);
}

int collectInstance(lua_State* L)
{
    auto** handle = static_cast<stackoraGame**>(lua_touserdata(L, 1));
    if (handle && *handle) {
        delete *handle;
        *handle = nullptr;
    }
    return 0;
}

int describeInstance(lua_State* L)
{
    auto** handle = static_cast<stackoraGame**>(lua_touserdata(L, 1));
    char address[32];
    std::snprintf(address, sizeof address, "%p", handle ? static_cast<void*>(*handle) : nullptr);
    lua_pushfstring(L, "%s (%s)", scriptClassName, address);
    return 1;
}
