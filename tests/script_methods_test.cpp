// The methods of a Stackora instance: how they read their arguments and
// what they ask the window to build.

#include <gtest/gtest.h>

#include <string>

#include "support/ScriptProbe.h"
#include "support/TestWindow.h"

using namespace irr;

namespace {

btRigidBody* lastBody(IrrlichtWindow& window)
{
    return *window.bodies.getLast();
}

scene::ISceneNode* nodeOf(btRigidBody* body)
{
    return static_cast<scene::ISceneNode*>(body->getUserPointer());
}

// Puts a texture of each name into the driver's cache, so that a node shows
// by its texture which name the window was asked for, whether or not a file
// of that name exists.
void provideTextures(IrrlichtWindow& window, std::initializer_list<const char*> names)
{
    video::IImage* image = window.driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(2, 2));
    for (const char* name : names)
        window.driver->addTexture(name, image);
    image->drop();
}

// The name the body's texture was asked for by; "" when it has none. A file
// that the driver loaded is known by its absolute path.
std::string textureNameOf(IrrlichtWindow& window, btRigidBody* body, const std::string& expected)
{
    const video::ITexture* texture = nodeOf(body)->getMaterial(0).getTexture(0);
    if (!texture)
        return "";
    const std::string name = texture->getName().getPath().c_str();
    const std::string absolute = window.device->getFileSystem()->getAbsolutePath(expected.c_str()).c_str();
    return name == absolute ? expected : name;
}

} // namespace

TEST(ScriptMethods, TheTextureArgumentChoosesTheTextureAndExtraArgumentsAreIgnored)
{
    IrrlichtWindow window;
    ASSERT_TRUE(window.isReady());
    provideTextures(window, {"no/such/file.png", "42", "0.5", "7"});
    struct Case
    {
        const char* call;
        const char* texture;
    } const cases[] = {
        {"o:addCube( 0, 0, 0, surface_size, 1, surface_size, 0)", "./media/wall.jpg"},
        {"o:addCube( 1, 2, 3, 4, 5, 6, 7, '')", "./media/wall.jpg"},
        {"o:addCube( 1, 2, 3, 4, 5, 6, 7, nil)", "./media/wall.jpg"},
        {"o:addCube( 1, 2, 3, 4, 5, 6, 7, './media/rockwall.png')", "./media/rockwall.png"},
        {"o:addCube( 1, 2, 3, 4, 5, 6, 7, 'no/such/file.png')", "no/such/file.png"},
        {"o:addCube( 1, 2, 3, 4, 5, 6, 7, 42)", "42"},
        {"o:addCube( 1, 2, 3, 4, 5, 6, 7, 0.5)", "0.5"},
        {"o:addCube( 1, 2, 3, 4, 5, 6, 7, './media/structure.jpg', {}, 'more')", "./media/structure.jpg"},
        {"o:addSphere( 2.5, 32, 0, 1, 1, './media/wall.bmp')", "./media/wall.bmp"},
        {"o:addSphere( 1, 2, 3, 4, 5)", "./media/wall.jpg"},
        {"o:addSphere( 1, 2, 3, 4, 5, '')", "./media/wall.jpg"},
        {"o:addSphere( 1, 2, 3, 4, 5, 7)", "7"},
        {"o:addSphere( 1, 2, 3, 4, 5, nil, 'more')", "./media/wall.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const u32 before = window.bodies.size();
        ASSERT_EQ(runChunk(window, c.call), "");
        ASSERT_EQ(window.bodies.size(), before + 1);
        EXPECT_EQ(textureNameOf(window, lastBody(window), c.texture), c.texture);
    }

    // A file that does not exist is no error: the body comes untextured.
    ASSERT_EQ(runChunk(window, "o:addCube( 1, 2, 3, 4, 5, 6, 7, './media/absent.png')"), "");
    EXPECT_EQ(nodeOf(lastBody(window))->getMaterial(0).getTexture(0), nullptr);
}

TEST(ScriptMethods, NumbersAndNumericStringsBecomeThePositionSizeAndMass)
{
    IrrlichtWindow window;
    ASSERT_EQ(runChunk(window, "o:addCube( '1', ' 2.5 ', '-3', 4, '5', 6, '2')"), "");
    btRigidBody* cube = lastBody(window);
    EXPECT_EQ(cube->getWorldTransform().getOrigin(), btVector3(1, 2.5f, -3));
    EXPECT_EQ(nodeOf(cube)->getScale(), core::vector3df(4, 5, 6));
    ASSERT_EQ(cube->getCollisionShape()->getShapeType(), BOX_SHAPE_PROXYTYPE);
    EXPECT_EQ(static_cast<btBoxShape*>(cube->getCollisionShape())->getHalfExtentsWithMargin(), btVector3(2, 2.5f, 3));
    EXPECT_EQ(cube->getInvMass(), 0.5f);

    ASSERT_EQ(runChunk(window, "o:addSphere( 2.5, 32, 0, '1.5', 4)"), "");
    btRigidBody* ball = lastBody(window);
    EXPECT_EQ(ball->getWorldTransform().getOrigin(), btVector3(2.5f, 32, 0));
    ASSERT_EQ(ball->getCollisionShape()->getShapeType(), SPHERE_SHAPE_PROXYTYPE);
    EXPECT_EQ(static_cast<btSphereShape*>(ball->getCollisionShape())->getRadius(), 1.5f);
    EXPECT_EQ(ball->getInvMass(), 0.25f);
}

// A bad argument ends the chunk there; the body that the chunk made before
// stays, and nothing of the bad call is made.
TEST(ScriptMethods, ABadArgumentEndsTheChunkAndAddsNothing)
{
    IrrlichtWindow window;
    lua_State* L = window.luaState;
    struct Case
    {
        const char* call;
        const char* error;
    } const cases[] = {
        {"o:addCube( 1, 2, 3, 4, 5, 6)", "number expected, got no value"},
        {"o:addCube( 1, 2, {}, 4, 5, 6, 7)", "number expected, got table"},
        {"o:addCube( 1, 2, 3, 4, 5, 6, 'seven')", "number expected, got string"},
        {"o:addCube( 1, 2, 3, 4, 5, 6, 7, {})", "string expected, got table"},
        {"o:addCube( 1, 2, 3, 4, 5, 6, 7, true)", "string expected, got boolean"},
        {"o:addSphere( 1, 2, 3, 4)", "number expected, got no value"},
        {"o:addSphere( nil, 2, 3, 4, 5)", "number expected, got nil"},
        {"o:addSphere( 1, 2, 3, 4, 5, o)", "string expected, got userdata"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const u32 before = window.bodies.size();
        const std::string chunk = std::string("o:addCube( -7, 1, 0, 1, 1, 1, 1) ") + c.call + " after = true";
        const std::string error = runChunk(window, chunk.c_str());
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        ASSERT_EQ(window.bodies.size(), before + 1);
        EXPECT_EQ(lastBody(window)->getWorldTransform().getOrigin(), btVector3(-7, 1, 0));
        EXPECT_EQ(globalType(L, "after"), LUA_TNIL);
    }
}

// An argument error names the argument as the script counts it: with the
// colon, the first one after the object is #1; with a dot call the object
// itself is #1.
TEST(ScriptMethods, ArgumentErrorsNumberTheArgumentsAsTheScriptWritesThem)
{
    IrrlichtWindow window;
    struct Case
    {
        const char* call;
        const char* error;
    } const cases[] = {
        {"o:addCube( nil, 2, 3, 4, 5, 6, 7)", "bad argument #1 to 'addCube' (number expected, got nil)"},
        {"o:addCube( 1, 2, 3, 4, 5, 6)", "bad argument #7 to 'addCube' (number expected, got no value)"},
        {"o:addCube( 1, 2, 3, 4, 5, 6, 7, {})", "bad argument #8 to 'addCube' (string expected, got table)"},
        {"o:addCube( 1, 2, 3, 4, 5, 6, -7)", "bad argument #7 to 'addCube' (mass must not be negative)"},
        {"o:addCube( 1, 2, 3, 2, 2, 2, 1e20)", "bad argument #7 to 'addCube' (mass too large for the body's size)"},
        {"o:addSphere( 1, 2, 1/0, 4, 5)", "bad argument #3 to 'addSphere' (finite number expected)"},
        {"o:addSphere( 1, 2, 3, 4, 1e20, 'x')", "bad argument #5 to 'addSphere' (mass too large for the body's size)"},
        {"o.addSphere( o, 'one', 2, 3, 4, 5)", "bad argument #2 to 'addSphere' (number expected, got string)"},
        {"o.addSphere( 1, 2, 3, 4, 5)", "bad argument #1 to 'addSphere' (Stackora expected, got number)"},
        {"local add = o.addCube add( o, 1, 2, 3, 4, 5, false)",
         "bad argument #7 to 'add' (number expected, got boolean)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const std::string error = runChunk(window, c.call);
        EXPECT_NE(error.find(std::string(": ") + c.error), std::string::npos) << error;
    }
}

TEST(ScriptMethods, ResetSceneIgnoresItsArguments)
{
    IrrlichtWindow window;
    ASSERT_EQ(runChunk(window, "o:resetScene( 1, 'two', {})"), "");
    EXPECT_EQ(window.bodies.size(), 0u);
    EXPECT_EQ(window.world->getNumCollisionObjects(), 0);
    ASSERT_NE(window.camera, nullptr);
    EXPECT_EQ(window.sceneManager->getActiveCamera(), window.camera);
}
