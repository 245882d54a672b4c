#include "script/ScriptLimits.h"

#include <cstdio>
#include <cstdlib>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

// Often enough that a run overshoots its limit by far less than a frame,
// rarely enough that the clock costs nothing next to the script.
constexpr int instructionsBetweenChecks = 10000;

ScriptLimits& limitsOf(lua_State* L)
{
    void* limits = nullptr;
    lua_getallocf(L, &limits);
    return *static_cast<ScriptLimits*>(limits);
}

void* limitedAlloc(void* ud, void* block, std::size_t oldSize, std::size_t newSize)
{
    auto& limits = *static_cast<ScriptLimits*>(ud);
    if (newSize == 0) {
        std::free(block);
        limits.memoryInUse -= oldSize;
        return nullptr;
    }
    // Lua tells the old size of every block it resizes (0 for a new one).
    if (newSize > oldSize && newSize - oldSize > limits.memoryCap - limits.memoryInUse)
        return nullptr;
    void* resized = std::realloc(block, newSize);
    if (resized)
        limits.memoryInUse = limits.memoryInUse - oldSize + newSize;
    return resized;
}

int panic(lua_State* L)
{
    std::fprintf(stderr, "unprotected error in the Lua state: %s\n", lua_tostring(L, -1));
    return 0;
}

void timeLimitHook(lua_State* L, lua_Debug*)
{
    const ScriptLimits& limits = limitsOf(L);
    if (std::chrono::steady_clock::now() > limits.deadline) {
        luaL_error(L, "script stopped: it ran longer than %d ms", int(limits.timeLimit.count()));
    }
}

} // namespace

lua_State* newLimitedLuaState(ScriptLimits& limits)
{
    lua_State* L = lua_newstate(limitedAlloc, &limits);
    if (L)
        lua_atpanic(L, panic);
    return L;
}

int callWithTimeLimit(lua_State* L)
{
    ScriptLimits& limits = limitsOf(L);
    limits.deadline = std::chrono::steady_clock::now() + limits.timeLimit;
    lua_sethook(L, timeLimitHook, LUA_MASKCOUNT, instructionsBetweenChecks);
    const int status = lua_pcall(L, 0, LUA_MULTRET, 0);
    lua_sethook(L, nullptr, 0, 0);
    return status;
}
