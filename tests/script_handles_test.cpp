// The handles addCube and addSphere give back: what each method changes and
// what it refuses, the round trip of a turn through the node copy, handles
// that outlive their body, and scenes written before handles existed, which
// must still build and move to the bit as they did.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/Scenes.h"
#include "physics/NonFiniteBodies.h"
#include "physics/SceneBroadphase.h"
#include "script/BodyHandle.h"
#include "script/BuiltinScript.h"
#include "script/ScriptRunner.h"
#include "support/ReadFile.h"
#include "support/ScriptProbe.h"
#include "support/TestWindow.h"
#include "support/WorldSnapshot.h"

using namespace irr;

namespace {

const char* const header = "o = Stackora( IrrWindow)\no:resetScene()\n";

btRigidBody* lastBody(IrrlichtWindow& window)
{
    return *window.bodies.getLast();
}

scene::ISceneNode* nodeOf(btRigidBody* body)
{
    return static_cast<scene::ISceneNode*>(body->getUserPointer());
}

// The error of a run as the window's runner words it, led by "scene.lua:"
// and the line; "" when it ran to its end.
std::string runScene(IrrlichtWindow& window, const std::string& text)
{
    return runNamedScript(window.luaState, text, "scene.lua").message;
}

std::string number(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Everything of a body a handle can change, and what the factory set.
std::string stateOf(const btRigidBody* body)
{
    std::string state;
    const btTransform& transform = body->getWorldTransform();
    for (int row = 0; row < 3; ++row)
        worldSnapshot::put(state, transform.getBasis()[row]);
    worldSnapshot::put(state, transform.getOrigin());
    worldSnapshot::put(state, body->getInterpolationWorldTransform().getBasis()[0]);
    worldSnapshot::put(state, body->getLinearVelocity());
    worldSnapshot::put(state, body->getAngularVelocity());
    worldSnapshot::put(state, body->getRestitution());
    worldSnapshot::put(state, body->getFriction());
    worldSnapshot::put(state, body->getActivationState());
    return state;
}

// The difference between two angles in degrees, taken round the circle.
double angleBetween(double a, double b)
{
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

// The rotation a node shows, as the engine builds it from the node's angles.
core::matrix4 nodeRotation(const core::vector3df& angles)
{
    core::matrix4 rotation;
    rotation.setRotationDegrees(angles);
    return rotation;
}

} // namespace

// turn(x, y, z) in the nodes' own convention: after the next copy the node
// shows the angles given, as far as single precision carries them. Near a
// quarter turn about y the copy's conversion divides by cos y, so what float
// rounding allows grows as 1/cos y; and at the quarter turn itself x and z
// are one angle, so only the rotation they make together is compared.
TEST(BodyHandles, ATurnComesBackFromTheNodeAsTheAnglesGiven)
{
    IrrlichtWindow window;
    ASSERT_EQ(runScene(window, std::string(header) + "h = o:addCube( 0, 5, 0, 1, 2, 3, 0)\n"), "");
    btRigidBody* body = lastBody(window);
    scene::ISceneNode* node = nodeOf(body);

    std::vector<core::vector3df> cases = {
        {0, 0, 0},       {30, 0, 0},        {0, 45, 0},      {0, 0, -60},       {180, 0, 0},
        {-179.99f, 0, 0}, {0, 0, 180},      {10, 20, 30},    {-170, -80, 170},  {45, 89, -45},
        {45, 89.9f, -45}, {45, -89.9f, 45}, {12, 89.99f, 0}, {0, -89.999f, 33}, {0, 90, 0},
        {0, -90, 0},     {70, 90, 20},      {-30, -90, 100}, {0, 90, 30},       {25, -90, 0},
        {0, -90, -40},
    };
    std::mt19937 random(2718);
    std::uniform_real_distribution<float> aroundX(-180, 180), aboutY(-90, 90);
    for (int i = 0; i < 300; ++i)
        cases.push_back({aroundX(random), aboutY(random), aroundX(random)});

    const double epsilon = std::ldexp(1.0, -24);
    for (const core::vector3df& asked : cases) {
        SCOPED_TRACE(testing::Message() << "turn(" << asked.X << ", " << asked.Y << ", " << asked.Z << ")");
        ASSERT_EQ(runChunk(window, ("h:turn(" + number(asked.X) + ", " + number(asked.Y) + ", " + number(asked.Z)
                                    + ")").c_str()),
                  "");
        window.stepPhysics(0); // a frame with no substep: only the copy
        const core::vector3df shown = node->getRotation();

        // The body's rotation is the one the engine makes of the angles for
        // a node (its matrix acts on rows, the body's on columns).
        const core::matrix4 want = nodeRotation(asked);
        const btMatrix3x3& basis = body->getWorldTransform().getBasis();
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                EXPECT_NEAR(basis[row][column], want[column * 4 + row], 1e-6) << "row " << row << ", column " << column;

        // From asin, y's rounding grows as 1/cos y, up to the square root of
        // the sine's at the quarter turn; x and z, from atan2 of two values
        // that shrink with cos y, grow as 1/cos y throughout.
        const double cosY = std::cos(asked.Y * core::DEGTORAD64);
        const double yRounding = std::min(epsilon / cosY, std::sqrt(epsilon)) * core::RADTODEG64;
        EXPECT_LE(angleBetween(shown.Y, asked.Y), 16 * yRounding + 1e-5) << "shown " << shown.Y;
        // And what the node shows is that rotation, whatever its angles: at
        // the quarter turn itself a turn about x is one about z, and the
        // rotation keeps no trace of how it was split between them.
        const core::matrix4 got = nodeRotation(shown);
        for (int i = 0; i < 11; ++i)
            EXPECT_NEAR(got[i], want[i], 16 * yRounding * core::DEGTORAD64 + 2e-6) << "element " << i;
        if (cosY < 1e-3)
            continue;
        const double rounding = epsilon / cosY * core::RADTODEG64;
        EXPECT_LE(angleBetween(shown.X, asked.X), 16 * rounding + 1e-5) << "shown " << shown.X;
        EXPECT_LE(angleBetween(shown.Z, asked.Z), 16 * rounding + 1e-5) << "shown " << shown.Z;
    }
}

// Each method sets what it names, leaves the rest as the factory made it,
// and gives back its handle, so that calls chain.
TEST(BodyHandles, EachMethodSetsItsPropertyAndGivesBackTheHandle)
{
    IrrlichtWindow window;
    const double spin = 90 * core::DEGTORAD64;
    struct Case
    {
        const char* calls;
        btVector3 velocity, angularVelocity;
        float bounce, friction;
    } const cases[] = {
        {"", {0, 0, 0}, {0, 0, 0}, 0, 0.8f},
        {":setVelocity( 1, -2, 3.5)", {1, -2, 3.5f}, {0, 0, 0}, 0, 0.8f},
        {":setSpin( 0, 90, -180)", {0, 0, 0}, btVector3(0, float(spin), float(-2 * spin)), 0, 0.8f},
        {":setBounce( 0.75)", {0, 0, 0}, {0, 0, 0}, 0.75f, 0.8f},
        {":setFriction( '0.25')", {0, 0, 0}, {0, 0, 0}, 0, 0.25f},
        {":setBounce( 1):setFriction( 10):setVelocity( 0, 4, 0)", {0, 4, 0}, {0, 0, 0}, 1, 10},
        {":setFriction( 0):setBounce( 0):turn( 0, 30, 0)", {0, 0, 0}, {0, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls);
        const std::string script = std::string(header) + "h = o:addSphere( 1, 2, 3, 0.5, 2)\nsame = h" + c.calls
                                   + " == h\n";
        ASSERT_EQ(runScene(window, script), "");
        lua_getfield(window.luaState, LUA_GLOBALSINDEX, "same");
        EXPECT_TRUE(lua_toboolean(window.luaState, -1));
        lua_pop(window.luaState, 1);
        const btRigidBody* body = lastBody(window);
        EXPECT_EQ(body->getLinearVelocity(), c.velocity);
        EXPECT_EQ(body->getAngularVelocity(), c.angularVelocity);
        EXPECT_EQ(body->getRestitution(), c.bounce);
        EXPECT_EQ(body->getFriction(), c.friction);
        EXPECT_EQ(body->getWorldTransform().getOrigin(), btVector3(1, 2, 3));
        EXPECT_EQ(body->getInvMass(), 0.5f);
    }

    // The inertia as the world sees it turns with the body: the solver reads
    // it in the first step, before any step could bring it up to date.
    ASSERT_EQ(runScene(window, std::string(header) + "o:addCube( 0, 50, 0, 4, 0.5, 1, 1):turn( 30, 0, 0):setSpin( 0, 60, 0)"),
              "");
    const btMatrix3x3 basis = lastBody(window)->getWorldTransform().getBasis();
    const btMatrix3x3& inverseInertia = lastBody(window)->getInvInertiaTensorWorld();
    const btMatrix3x3 local = basis.transpose() * inverseInertia * basis;
    const btVector3 diagonal = lastBody(window)->getInvInertiaDiagLocal();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_NEAR(local[row][column], row == column ? diagonal[row] : 0, 1e-5 * diagonal.length());
}

// A body set moving is woken, whether it is still awake from its making or
// has fallen asleep at rest; a turn or a new friction may set it moving too.
TEST(BodyHandles, ABodySetMovingWakesUp)
{
    IrrlichtWindow window;
    const char* const calls[] = {"setVelocity( 0, 3, 0)", "setSpin( 0, 200, 0)", "turn( 0, 0, 40)",
                                 "setFriction( 0)"};
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        // A box at rest on a plank tilted 20 degrees, which its friction holds.
        ASSERT_EQ(runScene(window, std::string(header) + R"(
plank = o:addCube( 0, 0, 0, 20, 1, 6, 0):turn( 0, 0, 20)
box = o:addCube( 0, 1.6, 0, 1, 1, 1, 1):turn( 0, 0, 20)
)"),
                  "");
        btRigidBody* box = lastBody(window);
        stepFrames(window, 300);
        ASSERT_EQ(box->getActivationState(), ISLAND_SLEEPING);
        const btVector3 before = box->getWorldTransform().getOrigin();

        ASSERT_EQ(runScene(window, std::string("box:") + call), "");
        EXPECT_EQ(box->getActivationState(), ACTIVE_TAG);
        stepFrames(window, 30);
        EXPECT_GT(box->getWorldTransform().getOrigin().distance(before) + box->getAngularVelocity().length(), 0.05f);
    }
}

// Bodies resting on a body a handle turns, sets moving or makes slippery
// wake with it. The physics library wakes what rests on a moving body (the
// slab cases), but lets bodies sleep on, in mid-air or on a slope that no
// longer holds them, or inside a static body turned into them, when a
// static body is changed by hand. Bodies that touch nothing changed stay asleep, and a static body stays as
// the library keeps it.
TEST(BodyHandles, BodiesRestingOnABodyAHandleChangesWakeWithIt)
{
    const std::string plank = "base = o:addCube( 0, 0, 0, 20, 1, 6, 0)\n";
    const std::string slope = "base = o:addCube( 0, 0, 0, 20, 1, 6, 0):turn( 0, 0, 20)\n"
                              "o:addCube( 0, 1.6, 0, 1, 1, 1, 1):turn( 0, 0, 20)\n"
                              "o:addCube( 3, 2.7, 0, 1, 1, 1, 1):turn( 0, 0, 20)\n";
    const std::string slab = "o:addCube( 0, -1, 0, 40, 1, 40, 0)\nbase = o:addCube( 0, 0, 0, 8, 1, 6, 50)\n"
                             "o:addCube( -2, 1, 2, 1, 1, 1, 1)\no:addCube( 2, 1, 2, 1, 1, 1, 1)\n";
    struct Case
    {
        std::string scene;
        int base; // which of the scene's bodies the change is made to
        const char* change;
    } const cases[] = {
        // A static plank turned on edge, out from under the boxes.
        {plank + "o:addCube( -5, 1, 2, 1, 1, 1, 1)\no:addCube( 5, 1, 2, 1, 1, 1, 1)\no:addCube( 5, 2, 2, 1, 1, 1, 1)\n",
         0, "base:turn( 90, 0, 0)"},
        // A static plank on a floor turned into boxes asleep beside it,
        // which it did not touch before.
        {"o:addCube( 0, -1, 0, 40, 1, 40, 0)\nbase = o:addCube( 0, 0, 0, 20, 1, 1, 0)\n"
         "o:addCube( 0, 0, 3, 1, 1, 1, 1)\no:addCube( 0.3, 0, -3, 1, 1, 1, 1)\n",
         1, "base:turn( 0, 90, 0)"},
        // A static slope whose grip held the boxes, made slippery.
        {slope, 0, "base:setFriction( 0)"},
        // A heavy slab on a floor, with boxes on it, turned or set moving.
        {slab, 1, "base:turn( 0, 0, 30)"},
        {slab, 1, "base:setVelocity( 0, 8, 0)"},
        {slab, 1, "base:setSpin( 0, 180, 0)"},
    };
    IrrlichtWindow window;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // Far off, a box asleep on a floor of its own, which nothing touches.
        ASSERT_EQ(runScene(window, std::string(header) + "o:addCube( 100, -1, 0, 10, 1, 10, 0)\n"
                                       + "o:addCube( 100, 0, 0, 1, 1, 1, 1)\n" + c.scene),
                  "");
        std::vector<btRigidBody*> bodies;
        for (btRigidBody* body : window.bodies)
            bodies.push_back(body);
        btRigidBody* const farFloor = bodies[0];
        btRigidBody* const farBox = bodies[1];
        btRigidBody* const base = bodies[2 + c.base];
        std::vector<btRigidBody*> resting;
        for (btRigidBody* body : bodies)
            if (body != farBox && body != base && !body->isStaticObject())
                resting.push_back(body);
        ASSERT_GE(resting.size(), 2u);
        stepFrames(window, 400);
        for (btRigidBody* body : bodies)
            ASSERT_EQ(body->getActivationState(), ISLAND_SLEEPING);
        std::vector<btVector3> before;
        for (btRigidBody* body : resting)
            before.push_back(body->getWorldTransform().getOrigin());

        ASSERT_EQ(runScene(window, c.change), "");
        EXPECT_EQ(base->getActivationState(), base->isStaticObject() ? ISLAND_SLEEPING : ACTIVE_TAG);
        stepFrames(window, 1);
        for (btRigidBody* body : resting)
            EXPECT_NE(body->getActivationState(), ISLAND_SLEEPING);
        stepFrames(window, 30);
        for (std::size_t i = 0; i < resting.size(); ++i)
            EXPECT_GT(resting[i]->getWorldTransform().getOrigin().distance(before[i]), 0.1f) << "box " << i;
        EXPECT_EQ(farBox->getActivationState(), ISLAND_SLEEPING);
        EXPECT_EQ(farFloor->getActivationState(), ISLAND_SLEEPING);
        if (base->isStaticObject())
            EXPECT_EQ(base->getActivationState(), ISLAND_SLEEPING);
    }
}

// A body of mass 0 never moves: velocity and spin are refused, at the line
// of the call; a turn, bounce and friction it takes.
TEST(BodyHandles, AStaticBodyTakesNoVelocityNorSpin)
{
    IrrlichtWindow window;
    ASSERT_EQ(runScene(window, std::string(header) + "floor = o:addCube( 0, 0, 0, 10, 1, 10, 0)\n"), "");
    const std::string before = stateOf(lastBody(window));
    EXPECT_EQ(runScene(window, "\nfloor:setVelocity( 0, 0, 0)"), "scene.lua:2: a body of mass 0 never moves: it takes no velocity");
    EXPECT_EQ(runScene(window, "floor:setSpin( 1, 0, 0)"), "scene.lua:1: a body of mass 0 never moves: it takes no spin");
    EXPECT_EQ(stateOf(lastBody(window)), before);
    EXPECT_EQ(runScene(window, "floor:turn( 0, 10, 0):setBounce( 0.5):setFriction( 2)"), "");
}

// A handle names its body only until the next reset. Its body's memory then
// holds the next scene's bodies (or, with the pool off, is freed: under
// AddressSanitizer a read of it fails the test), so the handle must refuse
// before it follows its pointer. The same for a body the world stopped.
TEST(BodyHandles, AHandleRefusesOnceItsBodyIsGone)
{
    const char* const methods[] = {"turn( 1, 2, 3)", "setVelocity( 1, 2, 3)", "setSpin( 1, 2, 3)", "setBounce( 1)",
                                   "setFriction( 0)"};
    for (const bool pooled : {true, false}) {
        IrrlichtWindow window;
        window.bodyPool.setEnabled(pooled);
        for (const char* method : methods) {
            SCOPED_TRACE(testing::Message() << method << (pooled ? ", bodies in the pool" : ", bodies on the heap"));
            // Kept from one run to the next, the reset in the same run or in a later one.
            ASSERT_EQ(runScene(window, std::string(header) + "old = o:addSphere( 0, 5, 0, 1, 1)\n"), "");
            ASSERT_EQ(runScene(window, "o:resetScene()\nfresh = o:addSphere( 0, 5, 0, 1, 1)\n"), "");
            const std::string fresh = stateOf(lastBody(window));
            EXPECT_EQ(runScene(window, std::string("\n\nold:") + method),
                      "scene.lua:3: body removed by resetScene: a body's handle lasts only until the next reset");
            EXPECT_EQ(runScene(window, std::string("local h = o:addCube( 0, 1, 0, 1, 1, 1, 1)\no:resetScene()\nh:")
                                           + method),
                      "scene.lua:3: body removed by resetScene: a body's handle lasts only until the next reset");
            EXPECT_EQ(window.bodies.size(), 0u);

            ASSERT_EQ(runScene(window, "fresh = o:addSphere( 0, 5, 0, 1, 1)\nother = o:addCube( 3, 5, 0, 1, 1, 1, 1)"), "");
            btRigidBody* ball = *window.bodies.begin();
            EXPECT_EQ(stateOf(ball), fresh);
            stopBody(*window.world, *ball);
            const std::string stopped = stateOf(ball);
            EXPECT_EQ(runScene(window, std::string("other:setBounce( 0.5)\nfresh:") + method),
                      "scene.lua:2: body stopped: its motion was no longer finite, so it takes no more changes");
            EXPECT_EQ(stateOf(ball), stopped);
            EXPECT_EQ(lastBody(window)->getRestitution(), 0.5f);
        }
        // A static body turned, which the next step would wake around, and
        // gone in a reset of the same run: the step looks at nothing of it.
        ASSERT_EQ(runScene(window, std::string(header) + "o:addCube( 0, 0, 0, 8, 1, 8, 0):turn( 0, 30, 0)\n"
                                       + "o:resetScene()\no:addCube( 0, 0, 0, 1, 1, 1, 1)\n"),
                  "");
        stepFrames(window, 2);
        EXPECT_EQ(window.bodies.size(), 1u);
    }
}

// A body made or gone wholly outside the world's box is stopped as one that
// broke is, but its handle says which: nothing in its motion broke.
TEST(BodyHandles, AHandleOfABodyOutsideTheWorldSaysSo)
{
    IrrlichtWindow window;
    const char* const outside = "scene.lua:2: body stopped: it lies wholly outside the world's box (-1000 to 1000 on "
                                "each axis), so it takes no more changes";
    ASSERT_EQ(runScene(window, std::string(header) + "high = o:addSphere( 0, 1500, 0, 1, 1)\n"), "");
    EXPECT_EQ(runScene(window, "\nhigh:setVelocity( 0, -100, 0)"), outside);
    ASSERT_EQ(runScene(window, "low = o:addSphere( 0, -999, 0, 1, 1):setVelocity( 0, -6000, 0)"), "");
    stepFrames(window, 2);
    EXPECT_EQ(runScene(window, "\nlow:turn( 0, 0, 0)"), outside);
}

// Every argument is read and checked before anything changes: a bad one
// raises its error at the line of the call and leaves the body as it was.
TEST(BodyHandles, ABadArgumentRaisesItsErrorAtItsLineAndChangesNothing)
{
    IrrlichtWindow window;
    struct Case
    {
        const char* call;
        const char* error;
    } const cases[] = {
        {"h:turn( 1, 2)", "bad argument #3 to 'turn' (number expected, got no value)"},
        {"h:turn( 1, 'two', 3)", "bad argument #2 to 'turn' (number expected, got string)"},
        {"h:turn( 0/0, 2, 3)", "bad argument #1 to 'turn' (finite number expected)"},
        {"h:turn( 1, 2, 1e39)", "bad argument #3 to 'turn' (finite number expected)"},
        {"h:setVelocity( 1, 2, {})", "bad argument #3 to 'setVelocity' (number expected, got table)"},
        {"h:setVelocity( 1, -1/0, 3)", "bad argument #2 to 'setVelocity' (finite number expected)"},
        {"h:setSpin( 1/0, 0, 0)", "bad argument #1 to 'setSpin' (finite number expected)"},
        {"h:setSpin( 1, 2, nil)", "bad argument #3 to 'setSpin' (number expected, got nil)"},
        {"h:setBounce()", "bad argument #1 to 'setBounce' (number expected, got no value)"},
        {"h:setBounce( 1.0000001)", "bad argument #1 to 'setBounce' (bounce must be from 0 to 1)"},
        {"h:setBounce( -0.1)", "bad argument #1 to 'setBounce' (bounce must be from 0 to 1)"},
        {"h:setBounce( 0/0)", "bad argument #1 to 'setBounce' (finite number expected)"},
        {"h:setFriction( 10.001)", "bad argument #1 to 'setFriction' (friction must be from 0 to 10)"},
        {"h:setFriction( -1e-9)", "bad argument #1 to 'setFriction' (friction must be from 0 to 10)"},
        {"h:setFriction( true)", "bad argument #1 to 'setFriction' (number expected, got boolean)"},
        {"h.turn( 1, 2, 3)", "bad argument #1 to 'turn' (StackoraBody expected, got number)"},
        {"h.setBounce( o, 1)", "bad argument #1 to 'setBounce' (StackoraBody expected, got userdata)"},
        {"h:setVelocity( 1, 2, 3):setFriction( 5):turn( 9)", "bad argument #2 to 'turn' (number expected, got no value)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_EQ(runScene(window, std::string(header) + "h = o:addCube( 0, 5, 0, 1, 2, 3, 4)"), "");
        const std::string before = stateOf(lastBody(window));
        EXPECT_EQ(runScene(window, std::string("local x = 1\n\n") + c.call + "\nafter = true"),
                  std::string("scene.lua:3: ") + c.error);
        EXPECT_EQ(globalType(window.luaState, "after"), LUA_TNIL);
        // The chained calls before the bad one did change the body.
        if (std::strstr(c.call, "):") == nullptr)
            EXPECT_EQ(stateOf(lastBody(window)), before);
    }
}

// The largest bounce accepted keeps bodies from bouncing ever higher: a
// ball that bounces on a floor as bouncy as itself never rises above where
// it was dropped from. (Past 1 it rises with every bounce until its numbers
// are no longer finite.)
TEST(BodyHandles, TheLargestBounceGivesBackNoMoreSpeedThanCameIn)
{
    IrrlichtWindow window;
    const std::string bounce = number(maxBounce);
    ASSERT_EQ(runScene(window, std::string(header) + "o:addCube( 0, 0, 0, 20, 1, 20, 0):setBounce(" + bounce
                                   + ")\no:addSphere( 0, 3, 0, 0.5, 1):setBounce(" + bounce + ")"),
              "");
    const btRigidBody* ball = lastBody(window);
    float highest = 0;
    int bounces = 0;
    float lastVelocity = 0;
    for (int frame = 0; frame < 60 * 30; ++frame) {
        window.stepPhysics(16);
        const float velocity = ball->getLinearVelocity().y();
        bounces += lastVelocity < 0 && velocity > 0;
        lastVelocity = velocity;
        if (bounces > 0)
            highest = std::max(highest, ball->getWorldTransform().getOrigin().y());
    }
    EXPECT_GE(bounces, 10);
    EXPECT_GT(highest, 2.0f) << "it hardly bounces";
    EXPECT_LE(highest, 3.0f);
}

// Handles are ordinary Lua values: what a script keeps of them counts
// against its memory, and what it lets go of is collected.
TEST(BodyHandles, HandlesCountAgainstTheScriptsMemoryAndAreCollected)
{
    IrrlichtWindow window;
    ASSERT_EQ(runScene(window, std::string(header) + "o:addCube( 0, 0, 0, 100, 1, 100, 0)\n"), "");
    const std::size_t before = window.scriptLimits.memoryInUse;
    ASSERT_EQ(runScene(window, "kept = {}\nfor i = 1, 2000 do kept[i] = o:addSphere( i % 40, 1 + i / 40, 0, 0.4, 1) end"),
              "");
    const std::size_t keeping = window.scriptLimits.memoryInUse;
    // At least the pointer and the reset count of each, beside the table's slot.
    EXPECT_GE(keeping - before, 2000 * (sizeof(void*) + 8 + 16));
    ASSERT_EQ(runScene(window, "kept = nil\nfor i = 1, 2000 do o:addSphere( i % 40, 60 + i / 40, 5, 0.4, 1) end"), "");
    EXPECT_LT(window.scriptLimits.memoryInUse, before + 4096);

    // Under a cap that the kept handles pass, the run stops for want of memory.
    window.scriptLimits.memoryCap = window.scriptLimits.memoryInUse + window.scriptLimits.compileReserve + 40000;
    const std::string error = runScene(window, "kept = {}\nfor i = 1, 2000 do kept[i] = o:addSphere( i % 40, 90 + i / 40, 9, 0.4, 1) end");
    EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
}

namespace {

// The scenes written before handles existed, built twice: once by their
// script, with every addCube and addSphere giving back its handle, and once
// by the factory alone, from the calls the script makes as a recorder
// catches them. The recorder takes the methods' place in the class table.
const char* const recorder = R"(
calls = {}
Stackora.resetScene = function(self) calls[#calls + 1] = {'reset'} end
Stackora.addCube = function(self, x, y, z, sx, sy, sz, mass, texture)
  calls[#calls + 1] = {'cube', x, y, z, sx, sy, sz, mass, texture}
end
Stackora.addSphere = function(self, x, y, z, radius, mass, texture)
  calls[#calls + 1] = {'ball', x, y, z, radius, mass, texture}
end
)";

float numberAt(lua_State* L, int call, int index)
{
    lua_rawgeti(L, call, index);
    const float value = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return value;
}

core::stringw textureAt(lua_State* L, int call, int index)
{
    lua_rawgeti(L, call, index);
    const char* path = lua_isnil(L, -1) ? "" : lua_tostring(L, -1);
    const core::stringw texture(*path ? path : "./media/wall.jpg");
    lua_pop(L, 1);
    return texture;
}

// Makes, in a window of its own, the bodies the script asks for, straight
// from the factory; false when the script did not run through.
bool buildByFactory(IrrlichtWindow& window, const std::string& script)
{
    lua_State* L = window.luaState;
    if (!runChunk(window, recorder).empty() || !runScene(window, script).empty())
        return false;
    lua_getfield(L, LUA_GLOBALSINDEX, "calls");
    const int calls = lua_gettop(L);
    const InsertionBatch batch(window.world);
    for (int i = 1; i <= int(lua_objlen(L, calls)); ++i) {
        lua_rawgeti(L, calls, i);
        const int call = lua_gettop(L);
        lua_rawgeti(L, call, 1);
        const std::string kind = lua_tostring(L, -1);
        lua_pop(L, 1);
        const btVector3 at(numberAt(L, call, 2), numberAt(L, call, 3), numberAt(L, call, 4));
        if (kind == "reset")
            window.resetScene();
        else if (kind == "cube")
            window.addCube(at, core::vector3df(numberAt(L, call, 5), numberAt(L, call, 6), numberAt(L, call, 7)),
                           numberAt(L, call, 8), textureAt(L, call, 9));
        else
            window.addSphere(at, numberAt(L, call, 5), numberAt(L, call, 6), textureAt(L, call, 7));
        lua_settop(L, calls);
    }
    lua_settop(L, calls - 1);
    return true;
}

} // namespace

TEST(BodyHandles, EveryEarlierSceneBuildsAndMovesToTheBitAsBefore)
{
    struct Case
    {
        std::string name, script;
        int frames;
    };
    std::vector<Case> cases = {
        {"the built-in script", core::stringc(composeBuiltinScript()).c_str(), 240},
        {"the benchmark's 1000 bodies", makeScene(1000).script, 30},
        {"the benchmark's heap of 1000 crates", makeHeapScene(1000).script, 30},
        {"the benchmark's full world", makeScene(maxBodies).script, 1},
    };
    for (const char* example : {"bowling", "brickwall", "dominoes", "pyramid", "rain", "staircase", "tower"})
        cases.push_back({example, readFile(std::filesystem::path(STACKORA_SOURCE_DIR) / "examples" / (std::string(example) + ".lua")), 60});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IrrlichtWindow scripted, byFactory;
        ASSERT_FALSE(c.script.empty());
        runScript(scripted, c.script.c_str());
        ASSERT_TRUE(buildByFactory(byFactory, c.script));
        ASSERT_GT(scripted.bodies.size(), 10u);
        ASSERT_EQ(scripted.bodies.size(), byFactory.bodies.size());
        ASSERT_EQ(difference(snapshot(*scripted.world), snapshot(*byFactory.world)), "");
        for (int frame = 1; frame <= c.frames; ++frame) {
            scripted.stepPhysics(16);
            byFactory.stepPhysics(16);
            if (frame % 30 == 0 || frame == c.frames)
                ASSERT_EQ(difference(snapshot(*scripted.world), snapshot(*byFactory.world)), "") << "after frame " << frame;
        }
    }
}
