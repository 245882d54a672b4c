// Bodies made of numbers no scene needs: not-a-number, the infinities, huge,
// zero and negative sizes, radii and masses. The factory hands them to the
// libraries unchanged, and where the libraries cope the world goes on
// stepping and drawing with every other body whole. Scripts are refused
// numbers that are not finite, negative masses and masses too heavy or too
// light for their body's size: those spread NaN into the bodies they touch.
// They are refused negative and huge sizes too (scene_sizes_test).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "physics/NonFiniteBodies.h"
#include "support/ScriptProbe.h"
#include "support/TestWindow.h"

using namespace irr;

namespace {

const float notANumber = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

bool isFinite(const btVector3& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

// Steps every frame and draws the first few and every tenth.
void runFrames(IrrlichtWindow& window, int frames)
{
    for (int frame = 0; frame < frames; ++frame) {
        window.stepPhysics(16);
        if (frame < 3 || frame % 10 == 0)
            window.drawFrame();
    }
}

// A floor, a box resting on it where the odd body goes on top, and one far
// off. After the odd body has had its frames a ball is dropped onto the
// same spot: it has to come to rest there, on whatever it lands on.
struct Bystanders
{
    btRigidBody* below = nullptr;
    btRigidBody* farOff = nullptr;

    explicit Bystanders(IrrlichtWindow& window)
    {
        window.resetScene();
        window.addCube(btVector3(0, 0, 0), core::vector3df(100, 1, 100), 0, L"./media/wall.jpg");
        window.addCube(btVector3(0, 1.5f, 0), core::vector3df(2, 2, 2), 4, L"./media/wall.jpg");
        below = *window.bodies.getLast();
        window.addCube(btVector3(20, 1.5f, 0), core::vector3df(2, 2, 2), 4, L"./media/wall.jpg");
        farOff = *window.bodies.getLast();
    }

    void expectWholeAfterADroppedBall(IrrlichtWindow& window)
    {
        runFrames(window, 30);
        window.addSphere(btVector3(0.5f, 12, 0.5f), 1, 1, L"./media/wall.bmp");
        btRigidBody* ball = *window.bodies.getLast();
        runFrames(window, 90);

        const btVector3 belowAt = below->getWorldTransform().getOrigin();
        ASSERT_TRUE(isFinite(belowAt) && isFinite(below->getLinearVelocity()));
        EXPECT_LT(belowAt.distance(btVector3(0, 1.5f, 0)), 5);
        EXPECT_LT(farOff->getWorldTransform().getOrigin().distance(btVector3(20, 1.5f, 0)), 0.01f);
        const btVector3 ballAt = ball->getWorldTransform().getOrigin();
        ASSERT_TRUE(isFinite(ballAt) && isFinite(ball->getLinearVelocity()));
        EXPECT_GT(ballAt.y(), 1.4f);
        EXPECT_LT(ballAt.y(), 6);
        EXPECT_LT(ball->getLinearVelocity().length(), 10); // at rest or rolling, not flung
    }
};

struct OddBody
{
    const char* name;
    bool ball;
    btVector3 position;
    core::vector3df size; // for a ball, the radius in X
    float mass;
    bool outside = false; // its bounds lie wholly outside the broadphase's box
};

// What the libraries were seen to cope with: the odd body may vanish, sink
// or stay put, but nothing else is disturbed and nothing stops. Left out
// because they spoil what they touch: huge finite masses (once the inertia
// passes about 2e19: mass 1e20 for a box of edge 2), which scripts are
// refused, and bodies some 8e9 across or more that overlap others, which
// scripts are refused too.
const OddBody coped[] = {
    {"box at x not a number", false, {notANumber, 3.5f, 0}, {2, 2, 2}, 3},
    {"box at x infinite", false, {infinity, 3.5f, 0}, {2, 2, 2}, 3},
    {"box at y minus infinite", false, {0, -infinity, 0}, {2, 2, 2}, 3},
    {"box at x 1e30", false, {1e30f, 3.5f, 0}, {2, 2, 2}, 3, true},
    {"box at y 1e38", false, {0, 1e38f, 0}, {2, 2, 2}, 3, true},
    {"static box at x not a number", false, {notANumber, 3.5f, 0}, {2, 2, 2}, 0},
    {"static box at x infinite", false, {infinity, 3.5f, 0}, {2, 2, 2}, 0},
    {"static box at y 1e38", false, {0, 1e38f, 0}, {2, 2, 2}, 0, true},
    {"ball at x not a number", true, {notANumber, 3.5f, 0}, {1, 0, 0}, 1},
    {"ball at y infinite", true, {0, infinity, 0}, {1, 0, 0}, 1},
    {"box of width not a number", false, {0, 3.5f, 0}, {notANumber, 2, 2}, 3},
    {"box of infinite width", false, {0, 3.5f, 0}, {infinity, 2, 2}, 3},
    {"box of height minus infinite", false, {0, 3.5f, 0}, {2, -infinity, 2}, 3},
    {"box infinite every way", false, {0, 3.5f, 0}, {infinity, infinity, infinity}, 3},
    {"box of size 0", false, {0, 3.5f, 0}, {0, 0, 0}, 3},
    {"box of negative size", false, {0, 3.5f, 0}, {-2, -2, -2}, 3},
    {"static box of width not a number", false, {0, 3.5f, 0}, {notANumber, 2, 2}, 0},
    {"static box of infinite width", false, {0, 3.5f, 0}, {infinity, 2, 2}, 0},
    {"static box of size 0", false, {0, 3.5f, 0}, {0, 0, 0}, 0},
    {"static box of negative size", false, {0, 3.5f, 0}, {-2, -2, -2}, 0},
    {"floor 1e30 wide below", false, {0, -5, 0}, {1e30f, 1, 1e30f}, 0},
    {"floor infinitely wide below", false, {0, -5, 0}, {infinity, 1, infinity}, 0},
    {"ball of radius not a number", true, {0, 3.5f, 0}, {notANumber, 0, 0}, 1},
    {"ball of radius minus infinite", true, {0, 3.5f, 0}, {-infinity, 0, 0}, 1, true}, // bounds inside out
    {"ball of radius 0", true, {0, 3.5f, 0}, {0, 0, 0}, 1},
    {"ball of negative radius", true, {0, 3.5f, 0}, {-1, 0, 0}, 1},
    {"static ball of radius not a number", true, {0, 3.5f, 0}, {notANumber, 0, 0}, 0},
    {"static ball of negative radius", true, {0, 3.5f, 0}, {-1, 0, 0}, 0},
    {"box of infinite mass", false, {0, 3.5f, 0}, {2, 2, 2}, infinity},
    {"box of mass minus infinite", false, {0, 3.5f, 0}, {2, 2, 2}, -infinity},
    {"ball of infinite mass", true, {0, 3.5f, 0}, {1, 0, 0}, infinity},
};

TEST(OddNumbers, TheFactoryPassesOnWhatTheLibrariesCopeWith)
{
    IrrlichtWindow window;
    ASSERT_TRUE(window.isReady());
    for (const OddBody& c : coped) {
        SCOPED_TRACE(c.name);
        Bystanders bystanders(window);
        const bool made = c.ball ? window.addSphere(c.position, c.size.X, c.mass, L"./media/wall.bmp")
                                 : window.addCube(c.position, c.size, c.mass, L"./media/wall.jpg");
        ASSERT_TRUE(made);
        EXPECT_EQ(window.bodies.size(), 4u);
        btRigidBody* odd = *window.bodies.getLast();
        bystanders.expectWholeAfterADroppedBall(window);
        // One placed nowhere is not finite from the start, one placed far
        // off lies outside the world: either is stopped.
        EXPECT_EQ(isStopped(*odd), !isFinite(c.position) || c.outside);
        EXPECT_EQ(window.world->getNumCollisionObjects(), 5);
    }
}

// Bodies whose inertia is past what the solver's single precision carries
// (its products of inertias overflow near 1.8e19), or whose mass or inertia
// is so small that its inverse is infinite (below about 3e-39), turn the
// bodies they touch into NaN in the substep of their first contact, before
// any check after it can stop them: the reason scripts are refused them.
TEST(OddNumbers, TheLibrarySpoilsBodiesTouchingOneOfOverflowingInertiaOrInverse)
{
    const OddBody spoiling[] = {
        {"box of mass 1e20", false, {0, 3.5f, 0}, {2, 2, 2}, 1e20f},
        {"box of mass 1e-40", false, {0, 3.5f, 0}, {2, 2, 2}, 1e-40f},
        {"ball of mass 1e-41", true, {0, 3.5f, 0}, {1, 0, 0}, 1e-41f},
        {"ball of radius 1e-20", true, {0, 1.5f, 0}, {1e-20f, 0, 0}, 1},
    };
    IrrlichtWindow window;
    ASSERT_TRUE(window.isReady());
    for (const OddBody& c : spoiling) {
        SCOPED_TRACE(c.name);
        Bystanders bystanders(window);
        ASSERT_TRUE(c.ball ? window.addSphere(c.position, c.size.X, c.mass, L"./media/wall.bmp")
                           : window.addCube(c.position, c.size, c.mass, L"./media/wall.jpg"));
        runFrames(window, 60);
        EXPECT_FALSE(isFinite(bystanders.below->getWorldTransform().getOrigin())
                     && isFinite(bystanders.below->getLinearVelocity()));
    }
}

struct ScriptCall
{
    const char* call;
    const char* error; // "" when the call is taken
};

TEST(OddNumbers, ScriptsAreRefusedNumbersThatWouldSpreadNaN)
{
    const ScriptCall calls[] = {
        // Seen to turn the box below into NaN.
        {"o:addCube( 0, 3.5, 0, 2, 2, 2, 0/0)", "finite number expected"},
        {"o:addSphere( 0, 3.5, 0, 1, 0/0)", "finite number expected"},
        {"o:addCube( 0, 3.5, 0, 2, 2, 2, -4)", "mass must not be negative"},
        {"o:addSphere( 0, 3.5, 0, 1, -4)", "mass must not be negative"},
        {"o:addSphere( 0, 3.5, 0, 1/0, 1)", "finite number expected"},
        // Not finite, or not in single precision: refused alike.
        {"o:addCube( 0/0, 3.5, 0, 2, 2, 2, 3)", "finite number expected"},
        {"o:addCube( 0, 3.5, 0, 2, 1/0, 2, 3)", "finite number expected"},
        {"o:addCube( 0, 3.5, 0, 2, 2, 2, -1/0)", "finite number expected"},
        {"o:addCube( 0, 3.5, 0, 1e39, 2, 2, 3)", "finite number expected"},
        {"o:addSphere( 0, -1e39, 0, 1, 1)", "finite number expected"},
        // Too heavy for their size: their inertia would overflow the solver.
        {"o:addCube( 0, 3.5, 0, 2, 2, 2, 1e20)", "mass too large for the body's size"},
        {"o:addCube( 0, 3.5, 0, 1e8, 2, 2, 1e5)", "mass too large for the body's size"},
        {"o:addSphere( 0, 3.5, 0, 1, 1e20)", "mass too large for the body's size"},
        {"o:addSphere( 0, 3.5, 0, 1e8, 1e4)", "mass too large for the body's size"},
        // So light that the solver's inverse of their mass or inertia is
        // infinite: the mass, or an inertia, below one over the largest
        // float (about 2.94e-39).
        {"o:addCube( 0, 3.5, 0, 2, 2, 2, 1e-40)", "mass too small for the body's size"},
        {"o:addSphere( 0, 3.5, 0, 1, 1e-41)", "mass too small for the body's size"},
        {"o:addCube( 0, 3.5, 0, 0, 0, 0, 2.9e-39)", "mass too small for the body's size"},
        {"o:addCube( 0, 3.5, 0, 2, 2, 2, 4e-39)", "mass too small for the body's size"}, // inertia 2.7e-39
        {"o:addSphere( 0, 3.5, 0, 1, 5e-39)", "mass too small for the body's size"},    // inertia 2e-39
        {"o:addSphere( 0, 1.5, 0, 1e-20, 1)", "mass too small for the body's size"},
        // Odd but finite, and harmless: taken as they are. Masses and
        // inertias down to the smallest whose inverse is finite stay finite
        // even when a ball lands on them.
        {"o:addCube( 0, 3.5, 0, 2, 2, 2, 1e-12)", ""},
        {"o:addSphere( 0, 3.5, 0, 1, 1e-17)", ""},
        {"o:addCube( 0, 3.5, 0, 2, 2, 2, 1e-20)", ""},
        {"o:addSphere( 0, 3.5, 0, 1, 1e-20)", ""},
        {"o:addCube( 0, 3.5, 0, 2, 2, 2, 1e-38)", ""},
        {"o:addCube( 0, 3.5, 0, 0, 0, 0, 3e-39)", ""},
        {"o:addCube( 0, 3.5, 0, 2, 2, 2, 5e-39)", ""}, // inertia 3.3e-39
        {"o:addSphere( 0, 3.5, 0, 1e-10, 1)", ""},    // inertia 4e-21
        {"o:addCube( 0, 3.5, 0, 0.001, 0.001, 0.001, 0.001)", ""},
        {"o:addCube( 0, 3.5, 0, 2, 2, 2, 1e6)", ""},
        {"o:addSphere( 0, 3.5, 0, 1, 1e6)", ""},
        {"o:addCube( 0, 3.5, 0, 0, 0, 0, 3)", ""},
        {"o:addCube( 1e30, 3.5, 0, 2, 2, 2, 3)", ""},
        {"o:addSphere( 0, 3.5, 0, 1, -0)", ""},
    };
    IrrlichtWindow window;
    ASSERT_TRUE(window.isReady());
    for (const ScriptCall& c : calls) {
        SCOPED_TRACE(c.call);
        Bystanders bystanders(window);
        const std::string error =
            runChunk(window, (std::string("o = Stackora( IrrWindow) after = nil ") + c.call + " after = 1").c_str());
        lua_getfield(window.luaState, LUA_GLOBALSINDEX, "after");
        const bool ranToItsEnd = !lua_isnil(window.luaState, -1);
        lua_pop(window.luaState, 1);
        if (*c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_FALSE(ranToItsEnd);
            EXPECT_EQ(window.bodies.size(), 3u);
        } else {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(ranToItsEnd);
            EXPECT_EQ(window.bodies.size(), 4u);
        }
        bystanders.expectWholeAfterADroppedBall(window);
    }
}

} // namespace

// Masses far below any a scene needs make bodies like any others: they fall
// onto the floor and lie there.
TEST(OddNumbers, BodiesOfMass1eMinus20AreMadeAndFall)
{
    IrrlichtWindow window;
    runScript(window, "o = Stackora( IrrWindow) o:resetScene() o:addCube( 0, 0, 0, 100, 1, 100, 0)"
                      " o:addCube( 0, 10, 0, 2, 2, 2, 1e-20) o:addSphere( 5, 10, 0, 1, 1e-20)");
    ASSERT_EQ(window.bodies.size(), 3u);
    runFrames(window, 180);
    for (const btRigidBody* body : window.bodies) {
        const btVector3& at = body->getWorldTransform().getOrigin();
        ASSERT_TRUE(isFinite(at) && !isStopped(*body));
        if (body->getInvMass() > 0)
            EXPECT_NEAR(at.y(), 1.5f, 0.1f);
    }
}
