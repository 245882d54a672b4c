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
    // A scene keeps nothing in Lua per body: even a full world's script uses
    // some 15 KiB. The cap leaves room for tables of millions of entries and
    // is still small next to the memory of any machine the program runs on.
    std::size_t memoryCap = std::size_t(256) << 20;
    std::size_t memoryInUse = 0;
    // A run may grow only to this much below the cap: what it keeps in
    // globals can never leave too little to compile the next chunk, one
    // that lets go of it. Scripts compile in a few KiB.
    std::size_t compileReserve = std::size_t(1) << 20;
    // Whether a chunk is running, held to the cap less the reserve.
    bool running = false;
    // Resetting a full world and filling it again (16384 boxes and balls)
    // takes about 2 s, so a run that goes on for 30 s has gone wrong even on a
    // machine several times slower; 30 s is still a wait a person sits out.
    std::chrono::milliseconds timeLimit{30000};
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
