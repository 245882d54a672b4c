// The Stackora class as Lua sees it: registration, construction, method
// dispatch, the text form and collection.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

extern "C" {
#include <lualib.h>
}

#include "script/BuiltinScript.h"
#include "support/ScriptProbe.h"
#include "support/TestWindow.h"

using namespace irr;

namespace {

const char* const notBound = "Stackora object is not bound to the window";

} // namespace

TEST(ScriptClass, RegistrationBuildsTheClassAndLeavesTheStackAsItWas)
{
    ScriptLimits limits;
    lua_State* L = newLimitedLuaState(limits);
    ASSERT_NE(L, nullptr);
    lua_pushinteger(L, 7);
    lua_pushstring(L, "below");
    lua_pushboolean(L, 1);

    registerScriptClass(L);

    ASSERT_EQ(lua_gettop(L), 3);
    EXPECT_EQ(lua_tointeger(L, 1), 7);
    EXPECT_STREQ(lua_tostring(L, 2), "below");
    EXPECT_TRUE(lua_toboolean(L, 3));
    lua_settop(L, 0);

    lua_getfield(L, LUA_GLOBALSINDEX, "Stackora");
    const int classTable = lua_gettop(L);
    ASSERT_TRUE(lua_istable(L, classTable));
    EXPECT_EQ(keysOf(L, classTable), (std::set<std::string>{"new", "addCube", "addSphere", "resetScene"}));

    // "new" and the class table's "__call" are one function value.
    lua_getfield(L, classTable, "new");
    EXPECT_EQ(lua_tocfunction(L, -1), constructInstance);
    ASSERT_TRUE(lua_getmetatable(L, classTable));
    EXPECT_EQ(keysOf(L, lua_gettop(L)), std::set<std::string>{"__call"});
    lua_getfield(L, -1, "__call");
    EXPECT_TRUE(lua_rawequal(L, -1, -3));
    lua_settop(L, classTable);

    // One closure of the dispatcher per method, each holding its own entry.
    const char* const names[] = {"addCube", "addSphere", "resetScene"};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(names[row]);
        EXPECT_STREQ(methodTable[row].name, names[row]);
        lua_getfield(L, classTable, names[row]);
        EXPECT_EQ(lua_tocfunction(L, -1), dispatchMethod);
        ASSERT_NE(lua_getupvalue(L, -1, 1), nullptr);
        EXPECT_EQ(lua_touserdata(L, -1), &methodTable[row]);
        EXPECT_EQ(lua_getupvalue(L, -2, 2), nullptr);
        lua_settop(L, classTable);
    }
    EXPECT_EQ(methodTable[3].name, nullptr);
    EXPECT_EQ(methodTable[3].method, nullptr);

    lua_getfield(L, LUA_REGISTRYINDEX, "Stackora");
    const int instanceMetatable = lua_gettop(L);
    ASSERT_TRUE(lua_istable(L, instanceMetatable));
    EXPECT_FALSE(lua_rawequal(L, instanceMetatable, classTable));
    EXPECT_EQ(keysOf(L, instanceMetatable),
              (std::set<std::string>{"__metatable", "__index", "__tostring", "__gc"}));
    for (const char* field : {"__metatable", "__index"}) {
        lua_getfield(L, instanceMetatable, field);
        EXPECT_TRUE(lua_rawequal(L, -1, classTable)) << field;
        lua_pop(L, 1);
    }
    lua_getfield(L, instanceMetatable, "__tostring");
    EXPECT_EQ(lua_tocfunction(L, -1), describeInstance);
    lua_getfield(L, instanceMetatable, "__gc");
    EXPECT_EQ(lua_tocfunction(L, -1), collectInstance);
    lua_close(L);
}

TEST(ScriptClass, TheWindowPublishesItselfAsIrrWindowAndLeavesNoOtherGlobals)
{
    IrrlichtWindow window;
    lua_State* L = window.luaState;
    lua_getfield(L, LUA_GLOBALSINDEX, "IrrWindow");
    EXPECT_EQ(lua_type(L, -1), LUA_TLIGHTUSERDATA);
    EXPECT_EQ(lua_touserdata(L, -1), &window);
    lua_pop(L, 1);
    // The built-in script's globals beside the two of the class: no library.
    EXPECT_EQ(keysOf(L, LUA_GLOBALSINDEX),
              (std::set<std::string>{"Stackora", "IrrWindow", "o", "surface_size", "wall_height", "x"}));
    EXPECT_EQ(lua_gettop(L), 0);
}

// How a chunk makes an instance decides which window, if any, it holds.
TEST(ScriptClass, OnlyInstancesMadeFromTheWindowHandleAreBoundToIt)
{
    IrrlichtWindow window;
    lua_State* L = window.luaState;
    struct Case
    {
        const char* making;
        bool bound;
    } const cases[] = {
        {"made = Stackora( IrrWindow)", true},
        {"made = Stackora:new( IrrWindow)", true},
        {"made = Stackora( IrrWindow, 'more', {})", true},
        {"made = Stackora.new( IrrWindow)", false},
        {"made = Stackora()", false},
        {"made = Stackora.new()", false},
        {"made = Stackora( 12)", false},
        {"made = Stackora( Stackora( IrrWindow))", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.making);
        ASSERT_EQ(runChunk(window, c.making), "");
        const stackoraGame* made = globalGame(L, "made");
        ASSERT_NE(made, nullptr);
        if (c.bound)
            EXPECT_EQ(made->window, &window);
        else
            EXPECT_NE(made->window, &window);

        const btRigidBody* firstBody = *window.bodies.begin();
        const scene::ICameraSceneNode* camera = window.camera;
        for (const char* call : {"made:resetScene()", "made:addCube( 0, 40, 0, 1, 1, 1, 1)",
                                 "made:addSphere( 0, 40, 0, 1, 1)"}) {
            SCOPED_TRACE(call);
            const std::string error = runChunk(window, (std::string(call) + " after = true").c_str());
            if (c.bound) {
                EXPECT_EQ(error, "");
            } else {
                EXPECT_NE(error.find(notBound), std::string::npos) << error;
                EXPECT_EQ(globalType(L, "after"), LUA_TNIL);
                EXPECT_EQ(window.bodies.size(), 81u);
                EXPECT_EQ(*window.bodies.begin(), firstBody);
                EXPECT_EQ(window.camera, camera);
            }
            runChunk(window, "after = nil");
        }
        runScript(window, composeBuiltinScript().c_str());
        ASSERT_EQ(window.bodies.size(), 81u);
    }
    // A call through the class table itself passes the class table as the
    // object, and a dot call passes the first argument: both are refused by
    // the check of the object.
    for (const char* call : {"Stackora:resetScene()", "o.addCube( 0, 40, 0, 1, 1, 1, 1)",
                             "o.addSphere( IrrWindow, 0, 40, 0, 1, 1)", "o.resetScene()"}) {
        SCOPED_TRACE(call);
        const std::string error = runChunk(window, call);
        EXPECT_NE(error.find("Stackora expected"), std::string::npos) << error;
        EXPECT_EQ(window.bodies.size(), 81u);
    }
}

// Called straight from C with nothing on its stack, the constructor must
// still leave its one result on top of its own stack.
TEST(ScriptClass, ConstructingWithoutAnyArgumentLeavesTheInstanceOnTheStack)
{
    IrrlichtWindow window;
    lua_State* L = window.luaState;
    struct Probe
    {
        static int construct(lua_State* L)
        {
            const int results = constructInstance(L);
            lua_pushinteger(L, lua_gettop(L));
            lua_pushinteger(L, results);
            lua_pushboolean(L, gameAt(L, -3) != nullptr);
            return 3;
        }
    };
    lua_pushcfunction(L, Probe::construct);
    ASSERT_EQ(lua_pcall(L, 0, 3, 0), 0);
    EXPECT_GE(lua_tointeger(L, -3), lua_tointeger(L, -2)) << "more results reported than values held";
    EXPECT_EQ(lua_tointeger(L, -2), 1);
    EXPECT_TRUE(lua_toboolean(L, -1)) << "the value on top is no instance";
    lua_settop(L, 0);
    EXPECT_EQ(runChunk(window, "o:resetScene()"), "");
}

TEST(ScriptClass, TheTextFormNamesTheClassAndTheObjectsAddress)
{
    IrrlichtWindow window;
    lua_State* L = window.luaState;
    ASSERT_EQ(runChunk(window, "a = Stackora( IrrWindow) b = Stackora( IrrWindow)"), "");
    std::set<std::string> texts;
    for (const char* name : {"a", "b"}) {
        lua_getfield(L, LUA_GLOBALSINDEX, name);
        const stackoraGame* game = gameAt(L, -1);
        ASSERT_TRUE(luaL_callmeta(L, -1, "__tostring")) << name;
        const std::string text = lua_tostring(L, -1);
        lua_settop(L, 0);

        const std::string opening = "Stackora (";
        ASSERT_EQ(text.compare(0, opening.size(), opening), 0) << text;
        ASSERT_EQ(text.back(), ')') << text;
        const std::string address = text.substr(opening.size(), text.size() - opening.size() - 1);
        char* end = nullptr;
        EXPECT_EQ(std::strtoull(address.c_str(), &end, 16), reinterpret_cast<std::uintptr_t>(game)) << text;
        EXPECT_EQ(*end, '\0') << text;
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), 2u);
}

TEST(ScriptClass, AFunctionAddedToTheClassIsAMethodOfOldAndNewInstances)
{
    IrrlichtWindow window;
    lua_State* L = window.luaState;
    ASSERT_EQ(runChunk(window,
                       "older = Stackora( IrrWindow)\n"
                       "function Stackora:dropBall( height) self:addSphere( 0, height, 0, 1, 1) return height * 2 end\n"
                       "newer = Stackora( IrrWindow)\n"
                       "r1 = older:dropBall( 20)\n"
                       "r2 = newer:dropBall( 30)\n"),
              "");
    EXPECT_EQ(globalNumber(L, "r1"), 40);
    EXPECT_EQ(globalNumber(L, "r2"), 60);
    ASSERT_EQ(window.bodies.size(), 83u);
    EXPECT_EQ((*window.bodies.getLast())->getWorldTransform().getOrigin(), btVector3(0, 30, 0));

    // Entries of the class may be replaced too; later chunks see the change.
    ASSERT_EQ(runChunk(window, "Stackora.resetScene = nil"), "");
    EXPECT_NE(runChunk(window, "o:resetScene()"), "");
    EXPECT_EQ(window.bodies.size(), 83u);
}

namespace {

// An object behind an instance that counts its deletions.
class CountedGame : public stackoraGame
{
public:
    CountedGame(lua_State* L, int& deletions) : stackoraGame(L), deletions(deletions) {}
    ~CountedGame() override { ++deletions; }
    int& deletions;
};

void publishCountedInstance(IrrlichtWindow& window, const char* global, int& deletions)
{
    lua_State* L = window.luaState;
    auto** block = static_cast<stackoraGame**>(lua_newuserdata(L, sizeof(stackoraGame*)));
    *block = new CountedGame(L, deletions);
    (*block)->window = &window;
    lua_getfield(L, LUA_REGISTRYINDEX, "Stackora");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_GLOBALSINDEX, global);
}

} // namespace

TEST(ScriptClass, AnInstanceIsDeletedOnceWhenCollectedOrWhenTheStateCloses)
{
    int collected = 0;
    int keptToTheEnd = 0;
    {
        IrrlichtWindow window;
        lua_State* L = window.luaState;
        publishCountedInstance(window, "dropped", collected);
        publishCountedInstance(window, "kept", keptToTheEnd);

        lua_gc(L, LUA_GCCOLLECT, 0);
        EXPECT_EQ(collected, 0) << "deleted while still referenced";
        runScript(window, "dropped = nil");
        lua_gc(L, LUA_GCCOLLECT, 0);
        EXPECT_EQ(collected, 1);
        lua_gc(L, LUA_GCCOLLECT, 0);
        EXPECT_EQ(collected, 1);
        EXPECT_EQ(keptToTheEnd, 0);

        // The window is untouched by the collection, and so are instances
        // that scripts drop at every run of the built-in script.
        for (int run = 0; run < 3; ++run)
            runScript(window, composeBuiltinScript().c_str());
        lua_gc(L, LUA_GCCOLLECT, 0);
        EXPECT_EQ(window.bodies.size(), 81u);
        EXPECT_EQ(runChunk(window, "kept:addSphere( 0, 50, 0, 1, 1)"), "");
        EXPECT_EQ(window.bodies.size(), 82u);
    }
    EXPECT_EQ(collected, 1);
    EXPECT_EQ(keptToTheEnd, 1);
}

namespace {

int openBaseLibrary(lua_State* L)
{
    lua_pushcfunction(L, luaopen_base);
    lua_call(L, 0, 0);
    return 0;
}

} // namespace

// Lua finalizes an instance in one collection and frees it in the next; in
// between, a table with weak keys still hands it out, its object deleted.
// The program opens no library that makes such tables, but a state that
// does (here the base library) must get an error, not a dangling object.
TEST(ScriptClass, AMethodOfAnInstanceAlreadyFinalizedRaisesAnError)
{
    IrrlichtWindow window;
    lua_State* L = window.luaState;
    ASSERT_EQ(lua_cpcall(L, openBaseLibrary, nullptr), 0);
    const std::string error = runChunk(window, R"(
        kept = setmetatable( {}, { __mode = 'k' })
        kept[Stackora( IrrWindow)] = true
        collectgarbage()
        for o in pairs( kept) do
            reached = true
            o:addCube( 0, 5, 0, 1, 1, 1, 1)
        end)");
    EXPECT_EQ(globalType(L, "reached"), LUA_TBOOLEAN);
    EXPECT_NE(error.find("Stackora object has been collected"), std::string::npos) << error;
    EXPECT_EQ(window.bodies.size(), 81u);
}
