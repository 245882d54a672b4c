// A script run is bounded in time and in memory: a chunk that never ends or
// allocates without end is stopped with a Lua error, and the window, the Lua
// state and the editor's text come through it.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "script/BuiltinScript.h"
#include "support/ScriptProbe.h"
#include "support/TestWindow.h"

using namespace irr;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

const char* const runawayAllocation = "s = 'x' while true do s = s .. s end";

std::size_t accountedByLua(lua_State* L)
{
    return std::size_t(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + std::size_t(lua_gc(L, LUA_GCCOUNTB, 0));
}

// One frame as the frame loop runs it.
void runFrame(IrrlichtWindow& window)
{
    window.stepPhysics(16);
    window.drawFrame();
}

// Runs the editor's text as F5 does; how long that took.
milliseconds timedEditorRun(IrrlichtWindow& window)
{
    const auto start = steady_clock::now();
    window.runEditorScript();
    return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
}

// After a stopped run: the text is still in the editor, the state takes the
// next run, which rebuilds the scene, and the window still draws.
void expectTheWindowCameThrough(IrrlichtWindow& window, const core::stringw& text)
{
    EXPECT_EQ(core::stringw(window.scriptEditor->getText()), text);
    EXPECT_EQ(lua_gettop(window.luaState), 0);
    EXPECT_EQ(window.scriptLimits.memoryInUse, accountedByLua(window.luaState));
    runScript(window, "s = nil");
    runScript(window, composeBuiltinScript().c_str());
    EXPECT_EQ(window.bodies.size(), 81u);
    runFrame(window);
}

} // namespace

TEST(ScriptTimeLimit, ChunksThatNeverEndAreStoppedAtTheLimit)
{
    IrrlichtWindow window;
    ASSERT_TRUE(window.isReady());
    const milliseconds limit(300);
    window.scriptLimits.timeLimit = limit;
    for (const char* chunk : {
             "while true do end",
             // Each turn calls into C: the resets keep coming back to Lua.
             "while true do o:resetScene() end",
             "local function again() return again() end again()",
             "repeat local garbage = { 1, 2, 3 } until false",
         }) {
        SCOPED_TRACE(chunk);
        const core::stringw text = (core::stringw(chunk) + L"\nreached = true").c_str();
        window.scriptEditor->setText(text.c_str());
        const milliseconds took = timedEditorRun(window);
        EXPECT_GE(took, limit);
        EXPECT_LT(took, limit + milliseconds(10000));
        EXPECT_EQ(globalType(window.luaState, "reached"), LUA_TNIL);
        expectTheWindowCameThrough(window, text);
    }
    const std::string error = runChunk(window, "while true do end");
    EXPECT_NE(error.find("script stopped: it ran longer than 300 ms"), std::string::npos) << error;
}

// The bound the program ships with ends a runaway chunk by itself. This
// costs one bound's worth of waiting, once, and is the only check that the
// default is a bound at all.
TEST(ScriptTimeLimit, TheDefaultLimitStopsAChunkThatNeverEnds)
{
    IrrlichtWindow window;
    const milliseconds limit = window.scriptLimits.timeLimit;
    const core::stringw text = L"while true do end";
    window.scriptEditor->setText(text.c_str());
    const milliseconds took = timedEditorRun(window);
    EXPECT_GE(took, limit);
    EXPECT_LT(took, limit + milliseconds(30000));
    expectTheWindowCameThrough(window, text);
}

TEST(ScriptMemoryCap, ARunawayAllocationEndsWithNotEnoughMemoryAndTheStateStaysUsable)
{
    IrrlichtWindow window;
    lua_State* L = window.luaState;
    const ScriptLimits& limits = window.scriptLimits;
    EXPECT_EQ(limits.memoryInUse, accountedByLua(L));

    const std::string error = runChunk(window, runawayAllocation);
    EXPECT_EQ(error, "not enough memory");
    EXPECT_LE(limits.memoryInUse, limits.memoryCap);
    EXPECT_GT(limits.memoryInUse, limits.memoryCap / 4) << "stopped long before the cap";
    EXPECT_EQ(limits.memoryInUse, accountedByLua(L));

    const core::stringw text = runawayAllocation;
    window.scriptEditor->setText(text.c_str());
    window.runEditorScript();
    expectTheWindowCameThrough(window, text);

    // Big tables still fit under the cap.
    runScript(window, "t = {} for i = 1, 1000000 do t[i] = { i } end n = #t");
    EXPECT_EQ(globalNumber(L, "n"), 1000000);
    EXPECT_EQ(limits.memoryInUse, accountedByLua(L));
    runScript(window, "t = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_LT(limits.memoryInUse, std::size_t(1) << 20);
    EXPECT_EQ(limits.memoryInUse, accountedByLua(L));
}

// Fillers that stop with the memory all but used up, by values that are
// garbage as soon as the run ends: the next run, which must compile before
// it can collect, has to find the memory free again.
TEST(ScriptMemoryCap, AfterLiveGarbageFilledTheStateTheNextRunWorksAsInAFreshStart)
{
    const char* const fillers[] = {
        "local t = {} local i = 1 while true do t[i] = {} i = i + 1 end",
        "local t = {} local i = 1 while true do t[i] = { i } i = i + 1 end",
        "local t = {} local i = 1 while true do t[i] = Stackora( IrrWindow) i = i + 1 end",
        "local t = {} local i = 1 while true do t[i] = function() return i end i = i + 1 end",
    };
    const core::stringw builtin = composeBuiltinScript();
    std::size_t freshInUse;
    {
        IrrlichtWindow fresh;
        runScript(fresh, builtin.c_str());
        freshInUse = fresh.scriptLimits.memoryInUse;
    }
    IrrlichtWindow window;
    lua_State* L = window.luaState;
    const ScriptLimits& limits = window.scriptLimits;
    for (const char* filler : fillers) {
        SCOPED_TRACE(filler);
        window.resetScene();
        EXPECT_EQ(runChunk(window, filler), "not enough memory");

        runScript(window, builtin.c_str());
        EXPECT_EQ(window.bodies.size(), 81u);
        EXPECT_EQ(lua_gettop(L), 0);
        EXPECT_EQ(limits.memoryInUse, accountedByLua(L));
        EXPECT_LT(limits.memoryInUse, freshInUse + (std::size_t(64) << 10));
        runFrame(window);
    }
}

// A filler that keeps what it made in a global: the room held back from
// every run is enough to compile the next chunk, one that lets go of it.
TEST(ScriptMemoryCap, AfterAGlobalFilledTheStateTheNextRunCanLetGoOfIt)
{
    IrrlichtWindow window;
    lua_State* L = window.luaState;
    const ScriptLimits& limits = window.scriptLimits;
    const std::size_t freshInUse = limits.memoryInUse;
    EXPECT_EQ(runChunk(window, "t = {} local i = 1 while true do t[i] = { i } i = i + 1 end"), "not enough memory");
    EXPECT_GT(limits.memoryInUse, limits.memoryCap - 2 * limits.compileReserve);
    EXPECT_LE(limits.memoryInUse, limits.memoryCap - limits.compileReserve);

    EXPECT_EQ(runChunk(window, "t = nil"), "");
    EXPECT_LT(limits.memoryInUse, freshInUse + (std::size_t(64) << 10));
    EXPECT_EQ(limits.memoryInUse, accountedByLua(L));
    runScript(window, composeBuiltinScript().c_str());
    EXPECT_EQ(window.bodies.size(), 81u);
}

namespace {

std::set<std::string> globalNames(lua_State* L)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    std::set<std::string> names = keysOf(L, lua_gettop(L));
    lua_pop(L, 1);
    return names;
}

// What the program publishes at start, and only that: the window's handle
// and a class that makes instances bound to it.
void expectTheGlobalsOfAStart(IrrlichtWindow& window)
{
    lua_State* L = window.luaState;
    EXPECT_EQ(globalNames(L), (std::set<std::string>{"IrrWindow", "Stackora"}));
    lua_getfield(L, LUA_GLOBALSINDEX, "IrrWindow");
    EXPECT_EQ(lua_touserdata(L, -1), &window);
    lua_getfield(L, LUA_GLOBALSINDEX, "Stackora");
    EXPECT_EQ(keysOf(L, lua_gettop(L)), (std::set<std::string>{"new", "addCube", "addSphere", "resetScene"}));
    lua_pop(L, 2);
}

} // namespace

// Fillers that keep what they made where the next run can reach it: in a
// global, or in the class the program published. The run ends with "not
// enough memory", and what it kept would leave every later run too little
// memory to do anything. So after such a run the globals go back to what the
// program published at start, and the next F5 works as in a fresh start.
TEST(ScriptMemoryCap, AfterARunThatRanOutOfMemoryTheNextStartsFresh)
{
    const char* const fillers[] = {
        "t = {} i = 0 while true do i = i + 1 t[i] = {i, i, i, i} end",
        "o = Stackora( IrrWindow) Stackora.kept = {} i = 0 while true do i = i + 1 Stackora.kept[i] = {i} end",
        "s = 'x' while true do s = s .. s end",
    };
    IrrlichtWindow window;
    const std::size_t freshInUse = window.scriptLimits.memoryInUse;
    for (const char* filler : fillers) {
        SCOPED_TRACE(filler);
        EXPECT_EQ(runChunk(window, "kept = 1"), "");
        runScript(window, filler);
        expectTheGlobalsOfAStart(window);

        runScript(window, composeBuiltinScript().c_str());
        EXPECT_EQ(window.bodies.size(), 81u);
        EXPECT_EQ(globalType(window.luaState, "o"), LUA_TUSERDATA);
        // All of it came back but for what Lua's buffers shrink only by and by.
        EXPECT_LT(window.scriptLimits.memoryInUse, freshInUse + (std::size_t(256) << 10));
        EXPECT_EQ(window.scriptLimits.memoryInUse, accountedByLua(window.luaState));
        runFrame(window);
    }
}

// Every other run keeps the globals it and the runs before it set, however
// it ended.
TEST(ScriptMemoryCap, RunsThatEndOtherwiseKeepTheirGlobals)
{
    IrrlichtWindow window;
    window.scriptLimits.timeLimit = milliseconds(200);
    runScript(window, "a = 1");
    runScript(window, "b = 2 nothing()");
    runScript(window, "c = 3 while true do end");
    runScript(window, "d = 4 o:addCube()");
    runScript(window, "e = 5 )");
    EXPECT_EQ(globalNames(window.luaState),
              (std::set<std::string>{"IrrWindow", "Stackora", "o", "surface_size", "wall_height", "x", "a", "b", "c", "d"}));
}

TEST(ScriptMemoryCap, ACapBelowWhatIsInUseRefusesAnyGrowth)
{
    IrrlichtWindow window;
    window.scriptLimits.memoryCap = window.scriptLimits.memoryInUse / 2;
    EXPECT_EQ(runChunk(window, "t = {} for i = 1, 100000 do t[i] = i end"), "not enough memory");
    window.scriptLimits.memoryCap = ScriptLimits().memoryCap;
    EXPECT_EQ(globalType(window.luaState, "t"), LUA_TNIL);
    EXPECT_EQ(runChunk(window, "t = {} for i = 1, 100000 do t[i] = i end"), "");
}

// With no room left at all, the run still calls the chunk it was given: one
// that needs no memory does its work.
TEST(ScriptMemoryCap, AChunkThatNeedsNoMemoryRunsAtTheCap)
{
    IrrlichtWindow window;
    lua_State* L = window.luaState;
    ASSERT_EQ(runChunk(window, "x = 1"), "");
    ASSERT_EQ(luaL_loadstring(L, "x = 2"), 0);
    window.scriptLimits.memoryCap = window.scriptLimits.memoryInUse;
    const int status = callWithTimeLimit(L);
    window.scriptLimits.memoryCap = ScriptLimits().memoryCap;
    EXPECT_EQ(status, 0) << lua_tostring(L, -1);
    EXPECT_EQ(lua_gettop(L), 0);
    lua_settop(L, 0);
    EXPECT_EQ(globalNumber(L, "x"), 2);
}

namespace {

int registerInState(lua_State* L)
{
    registerScriptClass(L);
    publishWindow(L, nullptr);
    return 0;
}

} // namespace

// Every allocation of registration and of construction may be the one that
// fails; nothing may crash or be left behind (the sanitizer build checks the
// leaks).
TEST(ScriptMemoryCap, RunningOutWhileRegisteringOrConstructingLeavesNothingBehind)
{
    for (std::size_t spare = 0;; spare += 8) {
        ScriptLimits limits;
        lua_State* L = newLimitedLuaState(limits);
        ASSERT_NE(L, nullptr);
        limits.memoryCap = limits.memoryInUse + spare;
        const int status = lua_cpcall(L, registerInState, nullptr);
        lua_close(L);
        if (status == 0)
            break;
        ASSERT_EQ(status, LUA_ERRMEM) << spare;
    }

    IrrlichtWindow window;
    lua_State* L = window.luaState;
    for (std::size_t spare = 0;; spare += 8) {
        ASSERT_EQ(luaL_loadstring(L, "made = Stackora( IrrWindow) made:addCube( 0, 60, 0, 1, 1, 1, 1)"), 0);
        lua_gc(L, LUA_GCCOLLECT, 0);
        window.scriptLimits.memoryCap = window.scriptLimits.memoryInUse + window.scriptLimits.compileReserve + spare;
        const int status = callWithTimeLimit(L);
        window.scriptLimits.memoryCap = ScriptLimits().memoryCap;
        lua_settop(L, 0);
        if (status == 0)
            break;
        ASSERT_EQ(status, LUA_ERRMEM) << spare;
        ASSERT_EQ(window.bodies.size(), 81u) << spare;
    }
    EXPECT_EQ(window.bodies.size(), 82u);
    EXPECT_EQ(globalGame(L, "made")->window, &window);
}

#if defined(__SANITIZE_ADDRESS__)
// Under the address-space limit below, the sanitizer's report of a failed
// allocation needs memory it cannot get, and hangs: let malloc return null
// instead, as the C library does.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

namespace {

std::uint64_t addressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// A runaway allocation that keeps all it made, a megabyte at a time:
// nothing of it is garbage once the run ends.
const char* const runawayChain = "chain = {} local s = 'x' for i = 1, 20 do s = s .. s end "
                                 "local i = 0 while true do i = i + 1 chain[i] = s .. i end";

// In a child process: give the program 1 GiB of address space beyond what
// it has and run the runaway chain, as a run of the state, without what F5
// does after a run that ran out of memory. Right after it, the program needs
// memory of its own (128 MiB, a large texture's worth), then goes on as the
// user would: lets go of the chain, runs the built-in script again and
// draws frames. Exits 0 when all of that worked, 1 when the program found
// no memory left.
void runawayAllocationWithOneSpareGigabyte(bool capped)
{
    {
        IrrlichtWindow window;
        if (!capped)
            window.scriptLimits.memoryCap = SIZE_MAX;
        // Only the soft limit, so that it can be lifted again before the
        // exit: the leak checker of a sanitizer build needs memory of its own
        // there, which is no part of what is tested.
        rlimit unlimited{};
        getrlimit(RLIMIT_AS, &unlimited);
        const rlim_t limit = addressSpaceInUse() + (rlim_t(1) << 30);
        const rlimit addressSpace{limit, unlimited.rlim_max};
        setrlimit(RLIMIT_AS, &addressSpace);

        runChunk(window, runawayChain);
        const std::size_t blockSize = std::size_t(128) << 20;
        void* block = std::malloc(blockSize);
        if (!block)
            std::exit(1);
        std::memset(block, 1, blockSize);
        std::free(block);

        runScript(window, "chain = nil");
        runScript(window, composeBuiltinScript().c_str());
        for (int frame = 0; frame < 10; ++frame)
            runFrame(window);
        if (window.bodies.size() != 81)
            std::exit(2);
        setrlimit(RLIMIT_AS, &unlimited);
    }
    std::exit(0);
}

bool endedAbnormally(int status)
{
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

// What the cap prevents: without it, the chunk takes all the memory the
// system grants the process (here the address-space limit; on a desktop the
// system kills the process long before), and nothing is left for the rest
// of the program.
TEST(ScriptMemoryCap, WithoutTheCapARunawayAllocationStarvesTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runawayAllocationWithOneSpareGigabyte(false), endedAbnormally, "");
}

TEST(ScriptMemoryCap, WithTheCapTheProgramOutlivesARunawayAllocation)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runawayAllocationWithOneSpareGigabyte(true), testing::ExitedWithCode(0), "");
}
