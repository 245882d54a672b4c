// The editor's text and its runs: the built-in script the window starts
// with, and what a run of any text does and leaves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/BuiltinScript.h"
#include "support/ScriptProbe.h"
#include "support/TestWindow.h"

using namespace irr;

namespace {

const wchar_t* const builtinScript =
    L"o = Stackora( IrrWindow)\n"
    L"\n"
    L"o:resetScene()\n"
    L"surface_size = 100\n"
    L"wall_height = 10\n"
    L"o:addCube( 0, 0, 0, surface_size, 1, surface_size, 0)\n"
    L"o:addCube( -surface_size / 2 - 0.5, wall_height / 2, 0, 1, wall_height, surface_size , 0, './media/rockwall.png')\n"
    L"o:addCube( surface_size / 2 + 0.5, wall_height / 2, 0, 1, wall_height, surface_size , 0, './media/rockwall.png')\n"
    L"o:addCube( 0, wall_height / 2, -surface_size / 2 - 0.5, surface_size, wall_height, 1, 0, './media/rockwall.png')\n"
    L"o:addCube( 0, wall_height / 2, surface_size / 2 + 0.5, surface_size, wall_height, 1, 0, './media/rockwall.png')\n"
    L"for j=1, 5 do\n"
    L"  for i=1,15 do\n"
    L"    if i % 2 == 0 then x = 1 else x = 0 end\n"
    L"    o:addCube( j * 2 + x, i * 2 - 0.5, 0.5, 2, 2, 2, 4, './media/structure.jpg')\n"
    L"  end\n"
    L"end\n"
    L"o:addSphere( 2.5, 32, 0, 1, 1, './media/wall.bmp')\n";

core::stringw editorText(IrrlichtWindow& window)
{
    return window.scriptEditor->getText();
}

struct BodyShape
{
    btVector3 position;
    btVector3 halfExtents; // of a box; (r, r, r) for a ball of radius r
    bool isBall;
    btScalar mass;
    std::string texture;
};

BodyShape shapeOf(IrrlichtWindow& window, const btRigidBody* body)
{
    // The driver names a texture it loaded by the file's absolute path.
    auto* node = static_cast<scene::ISceneNode*>(body->getUserPointer());
    const video::ITexture* texture = node->getMaterial(0).getTexture(0);
    const core::stringc cwd = window.device->getFileSystem()->getWorkingDirectory();
    std::string textureName = texture ? texture->getName().getPath().c_str() : "";
    if (textureName.rfind(cwd.c_str(), 0) == 0)
        textureName = "." + textureName.substr(cwd.size());

    const btCollisionShape* shape = body->getCollisionShape();
    const bool isBall = shape->getShapeType() == SPHERE_SHAPE_PROXYTYPE;
    const btVector3 halfExtents =
        isBall ? btVector3(1, 1, 1) * static_cast<const btSphereShape*>(shape)->getRadius()
               : static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
    const btScalar mass = body->getInvMass() == 0 ? 0 : 1 / body->getInvMass();
    return {body->getWorldTransform().getOrigin(), halfExtents, isBall, mass, textureName};
}

// The floor, the four walls, the stack column by column and the ball, in
// the order the built-in script makes them.
std::vector<BodyShape> builtinScene()
{
    std::vector<BodyShape> scene = {
        {{0, 0, 0}, {50, 0.5f, 50}, false, 0, "./media/wall.jpg"},
        {{-50.5f, 5, 0}, {0.5f, 5, 50}, false, 0, "./media/rockwall.png"},
        {{50.5f, 5, 0}, {0.5f, 5, 50}, false, 0, "./media/rockwall.png"},
        {{0, 5, -50.5f}, {50, 5, 0.5f}, false, 0, "./media/rockwall.png"},
        {{0, 5, 50.5f}, {50, 5, 0.5f}, false, 0, "./media/rockwall.png"},
    };
    for (int j = 1; j <= 5; ++j)
        for (int i = 1; i <= 15; ++i)
            scene.push_back({{btScalar(j * 2 + (i % 2 == 0 ? 1 : 0)), i * 2 - 0.5f, 0.5f}, {1, 1, 1}, false, 4,
                             "./media/structure.jpg"});
    scene.push_back({{2.5f, 32, 0}, {1, 1, 1}, true, 1, "./media/wall.bmp"});
    return scene;
}

void expectTheBuiltinScene(IrrlichtWindow& window)
{
    const std::vector<BodyShape> expected = builtinScene();
    ASSERT_EQ(window.bodies.size(), expected.size());
    auto body = window.bodies.begin();
    for (std::size_t i = 0; i < expected.size(); ++i, ++body) {
        SCOPED_TRACE(i);
        const BodyShape actual = shapeOf(window, *body);
        EXPECT_EQ(actual.position, expected[i].position);
        EXPECT_EQ(actual.halfExtents, expected[i].halfExtents);
        EXPECT_EQ(actual.isBall, expected[i].isBall);
        EXPECT_EQ(actual.mass, expected[i].mass);
        EXPECT_EQ(actual.texture, expected[i].texture);
    }
}

// The first body of the scene, to see whether a run touched it.
const btRigidBody* firstBody(IrrlichtWindow& window)
{
    return *window.bodies.begin();
}

} // namespace

TEST(BuiltinScript, IsTheSeventeenLineScriptAndTheWindowStartsWithItsScene)
{
    const core::stringw script = composeBuiltinScript();
    EXPECT_EQ(script, core::stringw(builtinScript));
    int lines = 0;
    for (u32 i = 0; i < script.size(); ++i)
        lines += script[i] == L'\n';
    EXPECT_EQ(lines, 17);
    EXPECT_EQ(script[script.size() - 1], L'\n');

    IrrlichtWindow window;
    ASSERT_TRUE(window.isReady());
    EXPECT_EQ(editorText(window), script);
    EXPECT_FALSE(window.scriptEditor->isVisible());
    expectTheBuiltinScene(window);
    EXPECT_EQ(globalNumber(window.luaState, "surface_size"), 100);
    EXPECT_EQ(globalNumber(window.luaState, "wall_height"), 10);
    EXPECT_EQ(globalNumber(window.luaState, "x"), 0);
    EXPECT_EQ(globalGame(window.luaState, "o")->window, &window);
}

TEST(ScriptRunner, RunningTheUnchangedTextRebuildsTheSameScene)
{
    IrrlichtWindow window;
    const stackoraGame* firstInstance = globalGame(window.luaState, "o");
    window.runEditorScript();
    EXPECT_EQ(editorText(window), core::stringw(builtinScript));
    expectTheBuiltinScene(window);
    EXPECT_NE(globalGame(window.luaState, "o"), firstInstance);
}

// Texts that fail, one way or another, keep what they did before failing
// and report nothing; the text stays in the editor.
TEST(ScriptRunner, AFailingTextKeepsWhatRanBeforeTheFailure)
{
    IrrlichtWindow window;
    lua_State* L = window.luaState;
    struct Case
    {
        const char* text;
        const char* kept;       // a global the text sets before failing, or null
        u32 bodies;             // how many bodies there are afterwards
    } const cases[] = {
        // Does not compile: nothing of it runs.
        {"kept = 1 o:addCube( 0, 50, 0, 1, 1, 1, 1) o:resetScene( (", nullptr, 81},
        {"kept = 1 o:resetScene() end", nullptr, 81},
        // The third statement fails.
        {"kept = 1 o:addCube( 0, 50, 0, 1, 1, 1, 1) o:noSuchMethod() o:resetScene()", "kept", 82},
        {"kept = 1 o:resetScene() print( 'hello') o:addCube( 0, 50, 0, 1, 1, 1, 1)", "kept", 0},
        {"kept = 1 o:addSphere( 0, 50, 0, 1, 1) error( 'stop') o:resetScene()", "kept", 82},
        // Nothing at all.
        {"", nullptr, 81},
        {"-- only a comment\n", nullptr, 81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        runScript(window, builtinScript);
        const btRigidBody* first = firstBody(window);
        runScript(window, "kept = nil after = nil");

        runScript(window, (std::string(c.text) + "\nafter = true").c_str());
        EXPECT_EQ(editorText(window), core::stringw(c.text) + L"\nafter = true");
        EXPECT_EQ(window.bodies.size(), c.bodies);
        if (c.bodies >= 81)
            EXPECT_EQ(firstBody(window), first);
        if (c.kept)
            EXPECT_EQ(globalNumber(L, "kept"), 1);
        else
            EXPECT_EQ(globalType(L, "kept"), LUA_TNIL);
        const bool runsToItsEnd = c.text[0] == '\0' || c.text[0] == '-';
        EXPECT_EQ(globalType(L, "after"), runsToItsEnd ? LUA_TBOOLEAN : LUA_TNIL);
        // Whatever the run left, error or values, is gone.
        EXPECT_EQ(lua_gettop(L), 0);
    }
    runScript(window, "return 1, 2, o");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST(ScriptRunner, GlobalsOutliveTheRunThatSetThem)
{
    IrrlichtWindow window;
    lua_State* L = window.luaState;
    runScript(window, "counter = 41 function bump() counter = counter + 1 end");
    runScript(window, "bump() copy = surface_size");
    EXPECT_EQ(globalNumber(L, "counter"), 42);
    EXPECT_EQ(globalNumber(L, "copy"), 100);
}

// The editor's wide characters reach Lua as their low 8 bits.
TEST(ScriptRunner, EachCharacterReachesLuaAsItsLowByte)
{
    IrrlichtWindow window;
    lua_State* L = window.luaState;
    struct Case
    {
        const wchar_t* text;
        const char* global;
        std::string bytes;
    } const cases[] = {
        {L"v = 'caf\u00e9'", "v", "caf\xe9"},
        {L"v = 'x\u0141y'", "v", "xAy"},          // U+0141: low byte 0x41
        {L"v = '\u2161'", "v", "a"},              // U+2161: low byte 0x61
        {L"\u0176 = 'named'", "v", "named"},      // U+0176: low byte 0x76, the name v
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        runScript(window, "v = nil");
        runScript(window, c.text);
        EXPECT_EQ(globalString(L, c.global), c.bytes);
    }
}
