// The broadphase covers a box around the origin and presses every body
// outside it onto the box's faces, where bodies far apart meet as if they
// touched. A body that lies wholly outside the box is stopped, as a body no
// longer finite is: it moves no more and collides with nothing, so that
// piles pressed onto the faces cannot fill the world's bound on pairs and
// keep the scene inside from its contacts.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/IrrlichtWindow.h"
#include "core/Limits.h"
#include "physics/NonFiniteBodies.h"
#include "physics/SceneBroadphase.h"
#include "script/ScriptRunner.h"
#include "support/ReadFile.h"
#include "support/ScriptProbe.h"
#include "support/TestWindow.h"
#include "support/WorldSnapshot.h"

using namespace irr;

namespace {

int pairsIn(IrrlichtWindow& window)
{
    return window.world->getBroadphase()->getOverlappingPairCache()->getNumOverlappingPairs();
}

// 775 boxes far off in a row, all pressed onto one point of a face of the
// broadphase's box (775 make 299,925 pairs there, however they fall), then
// a floor and 100 balls dropped onto it, 3 apart.
const char* const farPileAndBalls = "o = Stackora( IrrWindow)\no:resetScene()\n"
                                    "for i = 1, 775 do o:addCube( 1e6 + 2 * i, 5, 0, 1, 1, 1, 1) end\n"
                                    "o:addCube( 0, 0, 0, 100, 1, 100, 0)\n"
                                    "for row = 0, 9 do for column = 0, 9 do\n"
                                    "  o:addSphere( 3 * column - 15, 10, 3 * row - 15, 1, 1)\n"
                                    "end end\n";

} // namespace

// With the far boxes holding nearly all the pairs the world takes, a
// quarter of the balls found no pair with the floor and fell through it.
TEST(OutsideTheWorld, BodiesFarOffLeaveTheSceneInsideItsContacts)
{
    for (bool batches : {true, false}) {
        SCOPED_TRACE(batches ? "batched" : "one by one");
        IrrlichtWindow window(video::EDT_NULL);
        ASSERT_TRUE(window.isReady());
        dynamic_cast<SceneBroadphase&>(*window.world->getBroadphase()).allowBatches(batches);
        ASSERT_EQ(runNamedScript(window.luaState, farPileAndBalls, "pile.lua").message, "");
        ASSERT_EQ(window.bodies.size(), 876u);
        stepFrames(window, 240);

        int onTheFloor = 0, number = 0;
        for (btRigidBody* body : window.bodies) {
            ++number;
            const btVector3& at = body->getWorldTransform().getOrigin();
            if (number <= 775) {
                // Stopped where they were made, and still in the scene.
                EXPECT_TRUE(isStopped(*body)) << "box " << number;
                EXPECT_EQ(at, btVector3(1e6f + 2.0f * number, 5, 0)) << "box " << number;
            } else if (number > 776) {
                EXPECT_FALSE(isStopped(*body));
                onTheFloor += at.y() > 1.4f && at.y() < 1.6f;
            }
        }
        EXPECT_EQ(onTheFloor, 100);
        EXPECT_LT(pairsIn(window), 1000);
        EXPECT_EQ(window.world->getNumCollisionObjects(), 876);
    }
}

// Far outside the broadphase's box, boxes pressed onto its corner all
// overlapped there once higher than its top: the script was refused as too
// dense after some 775 of them. Now every one is made, with no pair.
TEST(OutsideTheWorld, AFarPileIsMadeWholeWithNoPair)
{
    IrrlichtWindow window(video::EDT_NULL);
    ASSERT_TRUE(window.isReady());
    ASSERT_EQ(runChunk(window, "o = Stackora( IrrWindow) o:resetScene()"
                               " for i = 1, 2000 do o:addCube( 1e6, 2 * i, 1e6, 1, 1, 1, 1) end"),
              "");
    EXPECT_EQ(window.bodies.size(), 2000u);
    stepFrames(window, 10);
    EXPECT_EQ(pairsIn(window), 0);
    for (btRigidBody* body : window.bodies)
        EXPECT_TRUE(isStopped(*body));
}

// A body made wholly outside makes no pair, so none is counted against the
// bound for it, even where the broadphase would press it onto a heap that
// fills the bound.
TEST(OutsideTheWorld, ABodyMadeOutsideIsNotRefusedForPairsItWillNotMake)
{
    IrrlichtWindow window(video::EDT_NULL);
    ASSERT_TRUE(window.isReady());
    window.resetScene();
    // Reaching out of the box through one face, all at one place.
    for (int i = 0; i < 775; ++i)
        ASSERT_TRUE(window.addCube(btVector3(1000, 0, 0), core::vector3df(1, 1, 1), 1, L""));
    EXPECT_EQ(pairsIn(window), 775 * 774 / 2);
    EXPECT_FALSE(window.addCube(btVector3(999, 0, 0), core::vector3df(1, 1, 1), 1, L""));
    EXPECT_EQ(window.refusal, BodyRefusal::tooManyOverlaps);
    // Pressed onto the same place, but stopped from the start.
    EXPECT_TRUE(window.addCube(btVector3(1e6f, 0, 0), core::vector3df(1, 1, 1), 1, L""));
    EXPECT_TRUE(isStopped(**window.bodies.getLast()));
    EXPECT_EQ(pairsIn(window), 775 * 774 / 2);
}

// A body that leaves the box is stopped after the substep that took it
// out, and its node stays where it was last shown; one that only reaches
// past a face, or lies on it, moves and collides as before.
TEST(OutsideTheWorld, ABodyThatLeavesIsStoppedWhereItLeft)
{
    IrrlichtWindow window(video::EDT_NULL);
    ASSERT_TRUE(window.isReady());
    ASSERT_EQ(runChunk(window, "o = Stackora( IrrWindow) o:resetScene()"
                               // Falls out through the bottom.
                               " o:addSphere( 0, -990, 0, 1, 1)"
                               // A floor reaching out of the box, a ball resting on it out there.
                               " o:addCube( 990, 0, 0, 40, 1, 10, 0) o:addSphere( 1000, 1.5, 0, 1, 1)"
                               // A ball flying out sideways at the top.
                               " o:addSphere( 995, 990, 0, 1, 1)"),
              "");
    std::vector<btRigidBody*> bodies;
    for (btRigidBody* body : window.bodies)
        bodies.push_back(body);
    ASSERT_EQ(bodies.size(), 4u);
    bodies[3]->setLinearVelocity(btVector3(30, 0, 0));

    float lastShownY = 0;
    for (int frame = 0; frame < 120; ++frame) {
        const auto* node = static_cast<scene::ISceneNode*>(bodies[0]->getUserPointer());
        const bool wasStopped = isStopped(*bodies[0]);
        window.stepPhysics(16);
        if (wasStopped)
            EXPECT_EQ(node->getPosition().Y, lastShownY);
        lastShownY = node->getPosition().Y;
    }
    const btBroadphaseInterface& broadphase = *window.world->getBroadphase();
    for (int i : {0, 3}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(isStopped(*bodies[i]));
        btVector3 aabbMin, aabbMax;
        bodies[i]->getAabb(aabbMin, aabbMax);
        EXPECT_TRUE(liesWhollyOutside(aabbMin, aabbMax, broadphase));
        // Within a substep's fall or flight of the face it crossed.
        const btVector3 substep(1, 1, 1);
        EXPECT_FALSE(liesWhollyOutside(aabbMin - substep, aabbMax + substep, broadphase));
    }
    // Its node stopped just below the box, where the body was stopped.
    EXPECT_NEAR(lastShownY, -worldHalfExtent - 1, 0.5f);
    EXPECT_FALSE(isStopped(*bodies[2]));
    EXPECT_NEAR(bodies[2]->getWorldTransform().getOrigin().y(), 1.5f, 0.05f);
}

namespace {

// The world's check as it was before bodies outside the box were stopped:
// only bodies no longer finite.
void stopOnlyNonFiniteBodies(btDynamicsWorld* world, btScalar)
{
    const btAlignedObjectArray<btRigidBody*>& moving
        = static_cast<btDiscreteDynamicsWorld*>(world)->getNonStaticRigidBodies();
    for (int i = 0; i < moving.size(); ++i)
        if (!hasFiniteState(*moving[i]))
            stopBody(*world, *moving[i]);
}

} // namespace

// A scene that stays inside the box moves exactly as it did before: the
// built-in one, and examples that spread over the floor and rise from it.
TEST(OutsideTheWorld, ASceneThatStaysInsideMovesBitForBitAsBefore)
{
    const std::string scripts[] = {"", readFile(std::filesystem::path(STACKORA_SOURCE_DIR) / "examples/pyramid.lua"),
                                   readFile(std::filesystem::path(STACKORA_SOURCE_DIR) / "examples/staircase.lua")};
    for (const std::string& script : scripts) {
        SCOPED_TRACE(script.empty() ? "built-in" : script.substr(0, 40));
        IrrlichtWindow stopping(video::EDT_NULL), before(video::EDT_NULL);
        ASSERT_TRUE(stopping.isReady() && before.isReady());
        before.world->setInternalTickCallback(stopOnlyNonFiniteBodies);
        if (!script.empty()) {
            runScript(stopping, script.c_str());
            runScript(before, script.c_str());
        }
        for (int frame = 0; frame < 300; ++frame) {
            stopping.stepPhysics(16);
            before.stepPhysics(16);
            if (frame % 50 != 49)
                continue;
            const std::string differs = difference(snapshot(*stopping.world), snapshot(*before.world));
            if (!differs.empty()) {
                ADD_FAILURE() << "frame " << frame + 1 << ": " << differs;
                break;
            }
        }
    }
}
