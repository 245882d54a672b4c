/*
 * Builds a real IrrlichtWindow, runs a script in it and reads bodies, nodes and status text back.
 * Every test works on windows of its own, so no physics state passes between them. Where time
 * matters, a script drops a ball, stepPhysics advances the world by milliseconds, and the ball's
 * height tells how much time was simulated: gravity is -10 along y, so lower means longer.
 */
#include <gtest/gtest.h>

#include "support/TestWindow.h"

using namespace irr;

TEST(Window, OpensCaptionedWindowWithHiddenEditorAndStatusPanel)
{
    IrrlichtWindow window;
    ASSERT_TRUE(window.isReady());
    EXPECT_EQ(window.driver->getScreenSize(), core::dimension2d<u32>(800, 600));
    EXPECT_EQ(window.statusText->getRelativePosition(), core::rect<s32>(10, 10, 150, 60));
    EXPECT_EQ(window.scriptEditor->getRelativePosition(), core::rect<s32>(0, 100, 800, 600));
    EXPECT_FALSE(window.scriptEditor->isVisible());
    EXPECT_TRUE(window.scriptEditor->isMultiLineEnabled());
    EXPECT_EQ(window.world->getGravity(), btVector3(0, -10, 0));
}

namespace {

const char* const fallingBall = "o = Stackora( IrrWindow) o:resetScene() o:addSphere( 0, 100, 0, 1, 1)";

// Needs a body in the list. After fallingBall, which resets the scene before adding its sphere,
// the last one is the ball.
btRigidBody* lastBody(IrrlichtWindow& window)
{
    return *window.bodies.getLast();
}

// Where a free-falling ball is after one frame of the given length. A frame
// of one substep comes first: the first frame of a new scene takes no more.
btScalar heightAfterOneFrame(u32 elapsedMs)
{
    IrrlichtWindow window;
    runScript(window, fallingBall);
    window.stepPhysics(17);
    window.stepPhysics(elapsedMs);
    return lastBody(window)->getWorldTransform().getOrigin().y();
}

} // namespace

TEST(FrameLoop, AStallAdvancesTheWorldByAtMostOneSecond)
{
    const btScalar afterOneAndAHalfSeconds = heightAfterOneFrame(1500);
    EXPECT_LT(afterOneAndAHalfSeconds, 100.0f);
    // Exact equality of floats holds because both runs start alike and are cut to the same
    // simulated time.
    EXPECT_EQ(heightAfterOneFrame(5000), afterOneAndAHalfSeconds);
    EXPECT_EQ(heightAfterOneFrame(600000), afterOneAndAHalfSeconds);
    // Half a second is under the cap, so the ball has fallen less and is still higher.
    EXPECT_GT(heightAfterOneFrame(500), afterOneAndAHalfSeconds);
}

TEST(FrameLoop, AFrameOfNoTimeStillCopiesBodiesToTheirNodes)
{
    IrrlichtWindow window;
    runScript(window, fallingBall);
    auto* node = static_cast<scene::ISceneNode*>(lastBody(window)->getUserPointer());
    EXPECT_EQ(node->getPosition(), core::vector3df(0, 0, 0));
    // Zero milliseconds leaves the body at height 100, yet the node moves there from the origin.
    window.stepPhysics(0);
    EXPECT_EQ(node->getPosition(), core::vector3df(0, 100, 0));
    EXPECT_EQ(lastBody(window)->getWorldTransform().getOrigin(), btVector3(0, 100, 0));
}

TEST(FrameLoop, RunReturnsAtOnceWhenTheDeviceHasStopped)
{
    IrrlichtWindow window;
    runScript(window, fallingBall);
    window.device->closeDevice();
    window.run();
    // No frame ran: the ball's node still sits where the factory made it.
    auto* node = static_cast<scene::ISceneNode*>(lastBody(window)->getUserPointer());
    EXPECT_EQ(node->getPosition(), core::vector3df(0, 0, 0));
    EXPECT_EQ(core::stringw(window.statusText->getText()), core::stringw(L"FPS: "));
}

TEST(FrameLoop, AFrameRewritesTheStatusPanel)
{
    IrrlichtWindow window;
    // The fraction is cut toward zero: -3.5 shows as -3, not -4.
    window.shootStrength = -3.5f;
    window.updateStatusText();
    EXPECT_EQ(core::stringw(window.statusText->getText()),
              core::stringw(L"FPS: ") + core::stringw(window.driver->getFPS()) + L"\nOBJCOUNT: 81\nSHOOTSTR: -3");
}
