#pragma once

#include <chrono>
#include <cstddef>

#include "core/Limits.h"

struct lua_State;

// What one script run may take. The Lua state allocates through a counting
// allocator that refuses to grow past memoryCap, so a runaway allocation ends
// with Lua's own "not enough memory" error; a hook that counts instructions
// ends a run that goes past timeLimit.
struct ScriptLimits
{
    std::size_t memoryCap = scriptMemoryCap;
    std::size_t memoryInUse = 0;
    std::size_t compileReserve = scriptCompileReserve;
    // Whether a chunk is running, held to the cap less the reserve.
    bool running = false;
    std::chrono::milliseconds timeLimit = scriptTimeLimit;
    std::chrono::steady_clock::time_point deadline{};
};

// A state that allocates through the limits' allocator; null if even the
// state itself cannot be allocated.
lua_State* newLimitedLuaState(ScriptLimits& limits);

// Runs the compiled chunk on top of the stack like lua_pcall(L, 0, LUA_MULTRET, 0),
// ended with an error once it runs longer than the limits allow. The garbage
// is collected before and after the run, so each run has the whole cap but
// for what earlier runs kept, and the next chunk has room to compile.
int callWithTimeLimit(lua_State* L);
// The same with a message handler at the stack index `messageHandler`
// (absolute, below the chunk), as lua_pcall's errfunc; 0 for none.
int callWithTimeLimit(lua_State* L, int messageHandler);
