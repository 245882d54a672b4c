// Degenerate bodies made of finite, accepted numbers (a box a millionth of a
// unit wide and 1e-20 thick, wedged into a big ball) can gather speeds that
// single precision cannot carry, and turn into NaN. Such a body is stopped
// after the substep in which it broke, before it can spread NaN into what it
// touches later: it moves no more and collides with nothing, and its node
// keeps the last finite place and rotation it was given. No NaN or infinity
// ever reaches a node.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "physics/NonFiniteBodies.h"
#include "physics/SceneBroadphase.h"
#include "support/ReadFile.h"
#include "support/TestWindow.h"

using namespace irr;

namespace {

struct Pose
{
    core::vector3df position, rotation;
};

Pose poseOf(const btRigidBody* body)
{
    const auto* node = static_cast<const scene::ISceneNode*>(body->getUserPointer());
    return {node->getPosition(), node->getRotation()};
}

// What the walk copies from the body.
Pose bodyPose(const btRigidBody* body)
{
    const btVector3& origin = body->getWorldTransform().getOrigin();
    Pose pose{{origin.x(), origin.y(), origin.z()}, {}};
    IrrlichtWindow::quaternionToEulerDegrees(body->getOrientation(), pose.rotation);
    return pose;
}

bool isFinite(const core::vector3df& v)
{
    return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z);
}

bool samePose(const Pose& a, const Pose& b)
{
    return a.position == b.position && a.rotation == b.rotation;
}

std::vector<btRigidBody*> listed(const IrrlichtWindow& window)
{
    std::vector<btRigidBody*> bodies;
    for (btRigidBody* body : window.bodies)
        bodies.push_back(body);
    return bodies;
}

// Steps frames of `elapsedMs` through the frame loop for `seconds`. After
// every frame each node is finite, and the node of a body stopped so far
// shows what it showed before the frame, or the body's place if that is
// still finite (a body can break in its speed alone, and then stops where it
// is). Returns the numbers (from 1, in list order) of the bodies stopped.
std::vector<int> runFramesWatchingNodes(IrrlichtWindow& window, u32 elapsedMs, double seconds)
{
    const std::vector<btRigidBody*> bodies = listed(window);
    const int frames = int(seconds * 1000 / elapsedMs);
    for (int frame = 0; frame < frames; ++frame) {
        std::vector<Pose> before;
        for (const btRigidBody* body : bodies)
            before.push_back(poseOf(body));
        window.stepPhysics(elapsedMs);
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            SCOPED_TRACE("body " + std::to_string(i + 1) + ", frame " + std::to_string(frame));
            const Pose now = poseOf(bodies[i]);
            EXPECT_TRUE(isFinite(now.position) && isFinite(now.rotation));
            if (isStopped(*bodies[i]))
                EXPECT_TRUE(samePose(now, before[i]) || samePose(now, bodyPose(bodies[i])));
        }
        if (testing::Test::HasFailure())
            break;
    }
    std::vector<int> stopped;
    for (std::size_t i = 0; i < bodies.size(); ++i)
        if (isStopped(*bodies[i]))
            stopped.push_back(int(i + 1));
    return stopped;
}

const char* const wedgedIntoABall = "o = Stackora( IrrWindow)\no:resetScene()\no:addCube( 0, 0, 0, 100, 1, 100, 0)\n"
                                    "o:addSphere(4.826, 35.251, 3.374, 1000.0, 0)\n"
                                    "o:addCube(11.12, 8.774, -13.414, 1e-06, 1e-20, 2.992, 10)\n";

} // namespace

// The thin box turns non-finite after 0.7 s, with frames of one substep or
// of fifteen; the floor and the ball it lies in are static.
TEST(NonFiniteBodies, ABodyThatBreaksIsStoppedAndItsNodeKeepsItsLastFinitePose)
{
    for (const u32 elapsedMs : {16u, 250u}) {
        SCOPED_TRACE(elapsedMs);
        IrrlichtWindow window;
        runScript(window, wedgedIntoABall);
        ASSERT_EQ(window.bodies.size(), 3u);
        EXPECT_EQ(runFramesWatchingNodes(window, elapsedMs, 3), std::vector<int>{3});
        // Still listed and in the world, in their order: a reset lets go of
        // them all at once.
        EXPECT_EQ(window.world->getNumCollisionObjects(), 3);
        // Stopped for good: later frames leave its node as it is.
        btRigidBody* box = *window.bodies.getLast();
        const Pose stoppedAt = poseOf(box);
        stepFrames(window, 10, elapsedMs);
        EXPECT_TRUE(samePose(poseOf(box), stoppedAt));
        EXPECT_TRUE(isStopped(*box));

        auto* broadphase = dynamic_cast<SceneBroadphase*>(window.world->getBroadphase());
        ASSERT_NE(broadphase, nullptr);
        const int onePass = broadphase->onePassReleases();
        window.resetScene();
        EXPECT_EQ(broadphase->onePassReleases(), onePass + 1);
    }
}

// A heap of degenerate bodies (generated with moderate values) in which body
// 19 turns into NaN within a frame of one second (60 substeps). Left in the
// world for the rest of that frame, it turned three of the bodies around it
// into NaN; stopped after its substep, it is the only one lost in ten seconds.
// (Body 11 is flung out of the broadphase's box, and stopped there whole.)
// The first frame after a script takes one substep, so the frames run 10 s
// and one substep of the world's time.
TEST(NonFiniteBodies, ABodyStoppedAfterItsSubstepSpreadsNothingInTheSubstepsAfter)
{
    IrrlichtWindow window;
    runScript(window, readFile(std::filesystem::path(STACKORA_SOURCE_DIR) / "tests/data/nan-spreads-late.lua").c_str());
    ASSERT_EQ(window.bodies.size(), 30u);
    EXPECT_EQ(runFramesWatchingNodes(window, 1000, 11), (std::vector<int>{11, 19}));
    const std::vector<btRigidBody*> bodies = listed(window);
    for (std::size_t i = 0; i < bodies.size(); ++i)
        EXPECT_EQ(hasFiniteState(*bodies[i]), i + 1 != 19) << "body " << i + 1;
    btVector3 flungMin, flungMax;
    bodies[10]->getAabb(flungMin, flungMax);
    EXPECT_TRUE(liesWhollyOutside(flungMin, flungMax, *window.world->getBroadphase()));
}

// A body that is not finite from the start, such as one the factory is given
// a position of NaN for, is stopped after its first substep, and its node
// stays where the factory made it; one given an infinite speed stops where
// it was.
TEST(NonFiniteBodies, ABodyMadeNonFiniteNeverMovesItsNode)
{
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    IrrlichtWindow window;
    window.resetScene();
    window.addCube(btVector3(0, 0, 0), core::vector3df(100, 1, 100), 0, L"./media/wall.jpg");
    window.addCube(btVector3(notANumber, 3, 0), core::vector3df(2, 2, 2), 1, L"./media/wall.jpg");
    window.addSphere(btVector3(0, 3, 0), 1, 1, L"./media/wall.bmp");
    window.world->getNonStaticRigidBodies()[1]->setLinearVelocity(btVector3(0, std::numeric_limits<float>::infinity(), 0));
    EXPECT_EQ(runFramesWatchingNodes(window, 16, 1), (std::vector<int>{2, 3}));
    const std::vector<btRigidBody*> bodies = listed(window);
    EXPECT_TRUE(samePose(poseOf(bodies[1]), {}));
    EXPECT_TRUE(samePose(poseOf(bodies[2]), {{0, 3, 0}, {}}));
}
