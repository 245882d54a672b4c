#include "script/ScriptLimits.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

// Any count hook slows the interpreter by the same share whatever its count,
// so the clock is read often: a loop of slow calls into the scene overshoots
// the limit by a few hundred calls at most.
constexpr int instructionsBetweenChecks = 1000;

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
    // The cap may have been lowered below what is in use: then nothing grows.
    const std::size_t cap = limits.running
        ? (limits.memoryCap > limits.compileReserve ? limits.memoryCap - limits.compileReserve : 0)
        : limits.memoryCap;
    if (newSize > oldSize && (limits.memoryInUse >= cap || newSize - oldSize > cap - limits.memoryInUse))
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

int collectGarbage(lua_State* L)
{
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// A full collection. The collection runs protected: shrinking Lua's string
// table allocates. It frees far more than it takes, but with the memory all
// but used up even its protected call would fail, so the cap is lifted while
// it runs. Should it still fail, its error must not stay on the stack.
void collectAll(lua_State* L, ScriptLimits& limits)
{
    const std::size_t cap = limits.memoryCap;
    limits.memoryCap = SIZE_MAX;
    if (lua_cpcall(L, collectGarbage, nullptr) != 0)
        lua_pop(L, 1);
    limits.memoryCap = cap;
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
    return callWithTimeLimit(L, 0);
}

int callWithTimeLimit(lua_State* L, int messageHandler)
{
    ScriptLimits& limits = limitsOf(L);
    // Lua 5.1 does not collect when an allocation fails, and its collector
    // waits until the heap has grown to twice what survived the last cycle:
    // after a run that left much behind, that point may lie beyond the cap,
    // and the garbage would stay for good. Each run starts clean instead.
    collectAll(L, limits);
    limits.deadline = std::chrono::steady_clock::now() + limits.timeLimit;
    lua_sethook(L, timeLimitHook, LUA_MASKCOUNT, instructionsBetweenChecks);
    limits.running = true;
    const int status = lua_pcall(L, 0, LUA_MULTRET, messageHandler);
    limits.running = false;
    lua_sethook(L, nullptr, 0, 0);
    // And ends clean: the next chunk has to be compiled before its run can
    // collect, and a run that filled the cap with garbage would leave no
    // room for that. Its results and error stay on the stack, out of reach.
    collectAll(L, limits);
    return status;
}
