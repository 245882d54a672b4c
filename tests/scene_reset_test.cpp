// A reset takes every body out of the world in one pass. Whatever comes
// after must be exactly what removing them one by one, oldest first, leaves:
// the same handles and edges in the broadphase, the same pairs, the same
// motion. These tests run the same things both ways and compare the worlds
// byte for byte.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/StatusText.h"
#include "physics/SceneBroadphase.h"
#include "core/Limits.h"
#include "physics/SceneWorld.h"
#include "script/BuiltinScript.h"
#include "support/TestWindow.h"
#include "support/WorldSnapshot.h"

using namespace irr;

namespace {

// ---------------------------------------------------------------------------
// The window, through scripts, shots and steps

// Stacks that lean on each other and on the walls: many pairs and contacts
// when the next reset comes.
const char* const crowdedScene = R"(
o = Stackora(IrrWindow)
o:resetScene()
o:addCube(0, 0, 0, 40, 1, 40, 0)
o:addCube(-10, 5, 0, 1, 10, 20, 0)
for i = 0, 29 do
  for j = 0, 9 do
    o:addCube(i * 0.9 - 12, 1 + j * 1.05, (i % 4) * 1.1 - 2, 1, 1, 1, 2)
  end
end
for i = 0, 19 do
  o:addSphere(i * 1.2 - 12, 14 + (i % 3), 0.5, 0.6, 3)
end
)";

// Two resets in one script, each with bodies to take away.
const char* const rebuiltTwice = R"(
o = Stackora(IrrWindow)
o:resetScene()
for i = 0, 39 do o:addCube(i % 8, 0.5 + i / 8, 0, 1, 1, 1, 1) end
o:resetScene()
o:addCube(0, 0, 0, 30, 1, 30, 0)
for i = 0, 59 do o:addSphere((i % 6) * 1.1, 1 + i / 6, (i % 2) * 0.3, 0.5, 1) end
)";

const char* const twoEmptyResets = "o = Stackora(IrrWindow)\no:resetScene()\no:resetScene()\n";

void shoot(IrrlichtWindow& window, int balls)
{
    for (int i = 0; i < balls; ++i) {
        const core::vector3df target = window.camera->getTarget();
        window.shootSphere(btVector3(target.X, target.Y, target.Z), 10.0f, 1.0f);
        stepFrames(window, 3);
    }
}

struct Sequence
{
    std::vector<std::string> stages;
    std::vector<Snapshot> shots;
    int onePassReleases = 0;
};

// The same sequence every time; a snapshot after each stage. Unpooled, the
// bodies the sequence makes lie on the heap.
Sequence runSequence(bool onePass, bool pooled = true, bool allTheLibrarysWork = false)
{
    Sequence run;
    IrrlichtWindow window;
    if (!window.isReady())
        return run;
    window.bodyPool.setEnabled(pooled);
    auto& world = dynamic_cast<SceneWorld&>(*window.world);
    world.keepsMotionStates = world.predictsAlways = allTheLibrarysWork;
    auto& sweep = dynamic_cast<SceneBroadphase&>(*window.world->getBroadphase());
    sweep.allowOnePass(onePass);
    auto stage = [&](const char* name) {
        run.stages.push_back(name);
        run.shots.push_back(snapshot(*window.world));
    };
    const core::stringw builtin = composeBuiltinScript();

    stepFrames(window, 40);
    shoot(window, 3);
    stage("start scene, stepped and shot at");
    runScript(window, builtin.c_str());
    stage("F5 of the built-in script");
    stepFrames(window, 30);
    shoot(window, 2);
    stage("built-in scene again, stepped and shot at");
    runScript(window, crowdedScene);
    stage("F5 of a crowded scene");
    stepFrames(window, 60);
    stage("crowded scene, stepped");
    shoot(window, 4);
    runScript(window, rebuiltTwice);
    stage("F5 of a script that resets twice");
    stepFrames(window, 45);
    shoot(window, 1);
    stage("second scene of that script, stepped and shot at");
    runScript(window, twoEmptyResets);
    stage("two resets of the scene");
    shoot(window, 2);
    runScript(window, crowdedScene);
    stepFrames(window, 30);
    stage("crowded scene after shots into the empty scene");
    runScript(window, builtin.c_str());
    stepFrames(window, 20);
    stage("built-in scene at last");
    run.onePassReleases = sweep.onePassReleases();
    return run;
}

TEST(SceneReset, InOnePassLeavesExactlyWhatRemovingOneByOneLeaves)
{
    const Sequence onePass = runSequence(true);
    const Sequence oneByOne = runSequence(false);
    ASSERT_FALSE(onePass.shots.empty());
    ASSERT_EQ(onePass.shots.size(), oneByOne.shots.size());
    // Every reset that had bodies to take away took them in one pass: the
    // two F5 of the built-in script, the crowded scene twice, the script
    // that resets twice (both resets) and the first of the two resets.
    EXPECT_EQ(onePass.onePassReleases, 7);
    EXPECT_EQ(oneByOne.onePassReleases, 0);
    for (std::size_t i = 0; i < onePass.shots.size(); ++i)
        EXPECT_EQ(difference(onePass.shots[i], oneByOne.shots[i]), "") << "after: " << onePass.stages[i];
}

// The physics library's results do not depend on where its objects lie:
// bodies packed in the pool move, touch and rest exactly as bodies spread
// over the heap do.
TEST(SceneReset, BodiesInThePoolMoveExactlyAsBodiesOnTheHeap)
{
    const Sequence pooled = runSequence(true, true);
    const Sequence onTheHeap = runSequence(true, false);
    ASSERT_FALSE(pooled.shots.empty());
    ASSERT_EQ(pooled.shots.size(), onTheHeap.shots.size());
    for (std::size_t i = 0; i < pooled.shots.size(); ++i)
        EXPECT_EQ(difference(pooled.shots[i], onTheHeap.shots[i]), "") << "after: " << pooled.stages[i];
}

// The world leaves out work of the library's whose results nothing reads:
// the motion states' update and the prediction of where bodies go when no
// body asks for continuous collision. Bodies move exactly as when the
// library does it all.
TEST(SceneReset, BodiesMoveExactlyAsWhenTheWorldDoesAllTheLibrarysWork)
{
    const Sequence skipped = runSequence(true, true, false);
    const Sequence kept = runSequence(true, true, true);
    ASSERT_FALSE(skipped.shots.empty());
    ASSERT_EQ(skipped.shots.size(), kept.shots.size());
    for (std::size_t i = 0; i < skipped.shots.size(); ++i)
        EXPECT_EQ(difference(skipped.shots[i], kept.shots[i]), "") << "after: " << skipped.stages[i];
}

// The window makes no body that asks for continuous collision; one that
// does, and moves fast enough for it, gets the library's predicted contacts.
Snapshot afterFastBalls(bool continuous, bool predictsAlways)
{
    IrrlichtWindow window;
    if (!window.isReady())
        return {};
    auto& world = dynamic_cast<SceneWorld&>(*window.world);
    world.predictsAlways = predictsAlways;
    for (int ball = 0; ball < 4; ++ball) {
        const core::vector3df target = window.camera->getTarget();
        window.shootSphere(btVector3(target.X, target.Y + 1, target.Z), 10.0f, 0.3f);
        if (continuous) {
            btRigidBody* shot = *window.bodies.getLast();
            shot->setCcdMotionThreshold(0.05f);
            shot->setCcdSweptSphereRadius(0.2f);
        }
        stepFrames(window, 20);
    }
    return snapshot(world);
}

TEST(SceneReset, ABodyAskingForContinuousCollisionGetsItsPredictedContacts)
{
    const Snapshot predicted = afterFastBalls(true, false);
    EXPECT_EQ(difference(predicted, afterFastBalls(true, true)), "");
    EXPECT_NE(difference(predicted, afterFastBalls(false, false)), "")
        << "the balls must be fast enough for their predicted contacts to matter";
}

// ---------------------------------------------------------------------------
// F5 replays the start

// A jumble of boxes and balls that fall onto each other and keep moving for
// long after: every bit of the solver's order shows in where they end.
const char* const jumble = R"(
o = Stackora(IrrWindow)
o:resetScene()
o:addCube(0, 0, 0, 60, 1, 60, 0)
for i = 0, 199 do
  local x, z = (i * 7) % 11 - 5, (i * 5) % 9 - 4
  if i % 3 == 0 then
    o:addSphere(x * 0.9, 2 + i * 0.4, z * 0.8, 0.6, 2)
  else
    o:addCube(x * 1.1, 2 + i * 0.4, z * 0.9, 1, 0.8, 1.2, 1)
  end
end
)";

// Frames of 16 ms: a frame leaves some of its time for the next one, so
// the world carries a remainder from frame to frame.
void stepUnevenly(IrrlichtWindow& window, int frames)
{
    for (int i = 0; i < frames; ++i)
        window.world->stepSimulation(0.016f, maxSubSteps, fixedTimeStep);
}

// The world's state, less the pair cache's hash table: that keeps the size
// the largest scene before gave it, and only finds pairs faster or slower.
Snapshot motionOf(btDiscreteDynamicsWorld& world)
{
    Snapshot shot = snapshot(world);
    shot.pairHash.clear();
    return shot;
}

// The script run right after start, then `frames` frames: what a user who
// starts the program and runs the script at once sees.
Snapshot freshStart(const char* script, int frames)
{
    IrrlichtWindow window;
    if (!window.isReady())
        return {};
    if (script)
        runScript(window, script);
    stepUnevenly(window, frames);
    return motionOf(*window.world);
}

TEST(SceneReset, EveryF5ReplaysAFreshStartExactly)
{
    const core::stringw builtin = composeBuiltinScript();
    const std::string builtinText = core::stringc(builtin).c_str();
    for (const char* script : {builtinText.c_str(), jumble}) {
        SCOPED_TRACE(script == jumble ? "a jumble of boxes and balls" : "the built-in script");
        const Snapshot fresh = freshStart(script, 600);
        ASSERT_FALSE(fresh.bodies.empty());

        IrrlichtWindow window;
        ASSERT_TRUE(window.isReady());
        // F5 pressed mid-motion, with balls shot into the scene and time
        // left over from the last frame.
        stepUnevenly(window, 125);
        shoot(window, 3);
        runScript(window, script);
        stepUnevenly(window, 600);
        EXPECT_EQ(difference(motionOf(*window.world), fresh), "") << "first F5";
        // And again over the scene the first one made.
        runScript(window, script);
        stepUnevenly(window, 600);
        EXPECT_EQ(difference(motionOf(*window.world), fresh), "") << "second F5";
    }
}

// ---------------------------------------------------------------------------
// States the one pass does not take, straight on the library

// A world put together as the window's, bodies made and owned here.
struct World
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    SceneBroadphase sweep{btVector3(-worldHalfExtent, -worldHalfExtent, -worldHalfExtent),
                          btVector3(worldHalfExtent, worldHalfExtent, worldHalfExtent), maxBodies};
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &sweep, &solver, &configuration};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    ~World()
    {
        for (auto& body : bodies)
            if (body->getWorldArrayIndex() >= 0)
                world.removeRigidBody(body.get());
    }

    btRigidBody* addBox(const btVector3& at, const btVector3& half, btScalar mass)
    {
        shapes.push_back(std::make_unique<btBoxShape>(half));
        btVector3 inertia(0, 0, 0);
        shapes.back()->calculateLocalInertia(mass, inertia);
        motions.push_back(std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), at)));
        bodies.push_back(std::make_unique<btRigidBody>(mass, motions.back().get(), shapes.back().get(), inertia));
        world.addRigidBody(bodies.back().get());
        return bodies.back().get();
    }

    void step(int frames)
    {
        for (int i = 0; i < frames; ++i)
            world.stepSimulation(1.0f / 60, 60, 1.0f / 60);
    }
};

// The library's way: removeRigidBody on each, and once the world is empty
// its handle pool laid out anew, so that handles are given out as at start.
void removeOneByOne(World& world, const core::list<btRigidBody*>& taken)
{
    for (btRigidBody* body : taken)
        world.world.removeRigidBody(body);
    if (world.world.getNumCollisionObjects() == 0)
        world.sweep.resetPool(&world.dispatcher);
}

struct DeclinedCase
{
    const char* name;
    // Fills the world and picks the bodies to take out, in their order.
    void (*build)(World& world, core::list<btRigidBody*>& taken);
};

// A floor with boxes on it, each touching the floor and its neighbours.
void addRow(World& world, core::list<btRigidBody*>* taken, float z)
{
    btRigidBody* floor = world.addBox(btVector3(0, -0.5f, z), btVector3(20, 0.5f, 2), 0);
    if (taken)
        taken->push_back(floor);
    for (int i = 0; i < 12; ++i) {
        btRigidBody* box = world.addBox(btVector3(i * 0.99f - 6, 0.5f, z), btVector3(0.5f, 0.5f, 0.5f), 1);
        if (taken)
            taken->push_back(box);
    }
}

const DeclinedCase declinedCases[] = {
    // Emptying the pair cache at once would drop the pairs of the bodies
    // that stay, and they would fall through their floor.
    {"bodies outside the list keep their pairs",
     [](World& world, core::list<btRigidBody*>& taken) {
         addRow(world, nullptr, 0);
         addRow(world, &taken, 10);
         addRow(world, nullptr, 20);
     }},
    {"a list in another order than the world's",
     [](World& world, core::list<btRigidBody*>& taken) {
         addRow(world, nullptr, 0);
         for (int i = world.world.getNumCollisionObjects() - 1; i >= 0; --i)
             taken.push_back(btRigidBody::upcast(world.world.getCollisionObjectArray()[i]));
     }},
};

TEST(SceneReset, FallsBackToOneByOneWhereTheListIsNotTheWholeWorldInOrder)
{
    for (const DeclinedCase& c : declinedCases) {
        SCOPED_TRACE(c.name);
        World fast, slow;
        core::list<btRigidBody*> fastTaken, slowTaken;
        c.build(fast, fastTaken);
        c.build(slow, slowTaken);
        fast.step(30);
        slow.step(30);
        ASSERT_EQ(difference(snapshot(fast.world), snapshot(slow.world)), "");
        ASSERT_GT(fast.world.getBroadphase()->getOverlappingPairCache()->getNumOverlappingPairs(), 0);

        removeAllBodies(fast.world, fastTaken);
        removeOneByOne(slow, slowTaken);
        EXPECT_EQ(fast.sweep.onePassReleases(), 0);
        EXPECT_EQ(difference(snapshot(fast.world), snapshot(slow.world)), "");
        fast.step(60);
        slow.step(60);
        EXPECT_EQ(difference(snapshot(fast.world), snapshot(slow.world)), "");
        // No box that stays has fallen through its floor.
        for (int i = 0; i < fast.world.getNumCollisionObjects(); ++i) {
            const btCollisionObject* stays = fast.world.getCollisionObjectArray()[i];
            if (!stays->isStaticObject())
                EXPECT_GT(stays->getWorldTransform().getOrigin().y(), 0.25f);
        }
    }
}

TEST(SceneReset, TheWholeWorldInOrderGoesInOnePass)
{
    World fast, slow;
    core::list<btRigidBody*> fastTaken, slowTaken;
    addRow(fast, &fastTaken, 0);
    addRow(slow, &slowTaken, 0);
    fast.step(30);
    slow.step(30);

    removeAllBodies(fast.world, fastTaken);
    removeOneByOne(slow, slowTaken);
    EXPECT_EQ(fast.sweep.onePassReleases(), 1);
    EXPECT_EQ(fast.world.getNumCollisionObjects(), 0);
    EXPECT_EQ(fast.world.getNonStaticRigidBodies().size(), 0);
    for (btRigidBody* body : fastTaken) {
        EXPECT_EQ(body->getBroadphaseHandle(), nullptr);
        EXPECT_EQ(body->getWorldArrayIndex(), -1);
    }
    EXPECT_EQ(difference(snapshot(fast.world), snapshot(slow.world)), "");

    // The next bodies get the same handles, edges and pairs.
    addRow(fast, &fastTaken, 3);
    addRow(slow, &slowTaken, 3);
    fast.step(30);
    slow.step(30);
    EXPECT_EQ(difference(snapshot(fast.world), snapshot(slow.world)), "");
}

} // namespace
