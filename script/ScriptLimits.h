#pragma once

#include <chrono>
#include <cstddef>

struct lua_State;

// What one script run may take. The Lua state allocates through a counting
// allocator that refuses to grow past memoryCap, so a runaway allocation ends
// with Lua's own "not enough memory" error; a hook that counts instructions
// ends a run that goes past timeLimit.
struct ScriptLimits
{
    std::size_t memoryCap = std::size_t(256) << 20;
    std::size_t memoryInUse = 0;
    std::chrono::milliseconds timeLimit{10000};
    std::chrono::steady_clock::time_point deadline{};
};

// A state that allocates through the limits' allocator; null if even the
// state itself cannot be allocated.
lua_State* newLimitedLuaState(ScriptLimits& limits);

// Runs the compiled chunk on top of the stack like lua_pcall(L, 0, LUA_MULTRET, 0),
// ended with an error once it runs longer than the limits allow.
int callWithTimeLimit(lua_State* L);
