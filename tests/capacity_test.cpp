// The world holds at most maxBodies bodies (scene_broadphase_test finds that
// limit in the physics library) and at most maxOverlappingPairs pairs of
// bodies that overlap: past them the window's operations refuse to add
// more, and the program goes on.

#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "physics/SceneBroadphase.h"
#include "core/Limits.h"
#include "script/ScriptRunner.h"
#include "support/ScriptProbe.h"
#include "support/TestWindow.h"

using namespace irr;

namespace {

constexpr int requests = 17000;

// The place of the i-th of up to 26³ small boxes spread through the world,
// 70 units apart so that none touches another.
btVector3 cell(int i)
{
    return btVector3(btScalar(-875 + 70 * (i % 26)), btScalar(-875 + 70 * (i / 26 % 26)),
                     btScalar(-875 + 70 * (i / 676)));
}

bool isNil(IrrlichtWindow& window, const char* global)
{
    lua_getfield(window.luaState, LUA_GLOBALSINDEX, global);
    const bool nil = lua_isnil(window.luaState, -1);
    lua_pop(window.luaState, 1);
    return nil;
}

void expectFull(IrrlichtWindow& window)
{
    EXPECT_EQ(window.bodies.size(), u32(maxBodies));
    EXPECT_EQ(window.world->getNumCollisionObjects(), maxBodies);
    EXPECT_EQ(static_cast<btAxisSweep3*>(window.world->getBroadphase())->getNumHandles(), maxBodies);
    // Bodies and the camera: a refused body made no node either.
    EXPECT_EQ(window.sceneManager->getRootSceneNode()->getChildren().size(), u32(maxBodies) + 1);
}

TEST(WindowCapacity, SeventeenThousandBodiesLeaveExactlyTheCapacityInTheWorld)
{
    IrrlichtWindow window;
    ASSERT_TRUE(window.isReady());
    window.resetScene();

    // A floor first, a ball above it last, and static boxes and balls
    // between them.
    const btVector3 floorAt = cell(0);
    int added = 0;
    int firstRefused = -1;
    for (int i = 0; i < requests; ++i) {
        bool made;
        if (i == 0)
            made = window.addCube(floorAt, core::vector3df(10, 1, 10), 0, L"./media/wall.jpg");
        else if (i == maxBodies - 1)
            made = window.addSphere(floorAt + btVector3(0, 5, 0), 1, 1, L"./media/wall.bmp");
        else if (i % 16 == 15)
            made = window.addSphere(cell(i), 0.5f, 0, L"./media/wall.bmp");
        else
            made = window.addCube(cell(i), core::vector3df(1, 1, 1), 0, L"./media/wall.jpg");
        if (made)
            ++added;
        else if (firstRefused < 0)
            firstRefused = i;
    }
    EXPECT_EQ(added, maxBodies);
    EXPECT_EQ(firstRefused, maxBodies);
    expectFull(window);
    btRigidBody* ball = *window.bodies.getLast();

    // A shot while full fires nothing.
    window.camera->setPosition(core::vector3df(0, 0, 0));
    EXPECT_EQ(window.shootSphere(btVector3(0, 0, 10), 10, 1), nullptr);
    expectFull(window);

    // A script gets a Lua error that ends its chunk.
    for (const char* call : {"o:addCube( 0, 0, 0, 1, 1, 1, 1)", "o:addSphere( 0, 0, 0, 1, 1)"}) {
        SCOPED_TRACE(call);
        const std::string chunk = std::string("o = Stackora( IrrWindow) after = nil ") + call + " after = 1";
        const std::string error = runChunk(window, chunk.c_str());
        EXPECT_NE(error.find("scene is full: at most 16384 bodies"), std::string::npos) << error;
        EXPECT_TRUE(isNil(window, "after"));
        expectFull(window);
    }
    // The same through the editor, as F5 runs it: the error is not shown.
    runScript(window, "o = Stackora( IrrWindow) o:addCube( 0, 0, 0, 1, 1, 1, 1) after = 1");
    EXPECT_TRUE(isNil(window, "after"));
    expectFull(window);

    // The program goes on: the full world steps and draws, and the last
    // body collides like the first.
    for (int frame = 0; frame < 60; ++frame) {
        window.stepPhysics(16);
        if (frame % 20 == 0)
            window.drawFrame();
    }
    const btVector3 resting = ball->getWorldTransform().getOrigin() - floorAt;
    EXPECT_NEAR(resting.x(), 0, 1e-3);
    EXPECT_NEAR(resting.y(), 1.5f, 0.05f);
    EXPECT_NEAR(resting.z(), 0, 1e-3);
    window.updateStatusText();
    EXPECT_NE(core::stringw(window.statusText->getText()).find(L"OBJCOUNT: 16384\n"), -1);

    // A reset makes room again.
    window.resetScene();
    EXPECT_EQ(window.world->getNumCollisionObjects(), 0);
    EXPECT_TRUE(window.addCube(btVector3(0, 0, 0), core::vector3df(1, 1, 1), 0, L"./media/wall.jpg"));
    EXPECT_NE(window.shootSphere(btVector3(0, 0, 10), 10, 1), nullptr);
    EXPECT_EQ(runChunk(window, "o:addSphere( 0, 3, 0, 1, 1)"), "");
    EXPECT_EQ(window.bodies.size(), 3u);
}

// The most bodies that can overlap each other all at once: n of them make
// n (n - 1) / 2 pairs.
int mostInOneHeap()
{
    int n = 1;
    while ((n + 1) * n / 2 <= maxOverlappingPairs)
        ++n;
    return n;
}

struct DenseScript
{
    const char* name;
    const char* text;
    int made; // bodies before the refused one
};

const DenseScript denseScripts[] = {
    // Every box on every other: the body that would bring the pair past the
    // bound is refused at the loop's line.
    {"one-point.lua",
     "o = Stackora( IrrWindow)\no:resetScene()\nfor i = 1, 4000 do o:addCube( 0, 0, 0, 1, 1, 1, 1) end\n"
     "reached = true\n",
     mostInOneHeap()},
};

TEST(WindowCapacity, ABodyThatWouldTakeTheWorldPastItsPairsIsRefusedAtItsLine)
{
    for (bool batches : {true, false}) {
        for (const DenseScript& script : denseScripts) {
            SCOPED_TRACE(std::string(script.name) + (batches ? ", batched" : ", one by one"));
            IrrlichtWindow window(video::EDT_NULL);
            ASSERT_TRUE(window.isReady());
            auto& sweep = dynamic_cast<SceneBroadphase&>(*window.world->getBroadphase());
            sweep.allowBatches(batches);

            const ScriptOutcome outcome = runNamedScript(window.luaState, script.text, script.name);
            EXPECT_EQ(outcome.message, std::string(script.name)
                                           + ":3: scene is too dense: this body would take the world past "
                                           + std::to_string(maxOverlappingPairs) + " overlapping pairs");
            EXPECT_TRUE(isNil(window, "reached"));
            EXPECT_EQ(window.bodies.size(), u32(script.made));
            // What was made stays; the refused body left nothing behind.
            const int made = int(window.bodies.size());
            EXPECT_GT(made, 500);
            EXPECT_EQ(window.world->getNumCollisionObjects(), made);
            EXPECT_EQ(sweep.getNumHandles(), made);
            EXPECT_EQ(window.sceneManager->getRootSceneNode()->getChildren().size(), u32(made) + 1);
            const int pairs = window.world->getBroadphase()->getOverlappingPairCache()->getNumOverlappingPairs();
            EXPECT_LE(pairs, maxOverlappingPairs);
            EXPECT_GT(pairs, maxOverlappingPairs - made);

            // A ball shot into the heap is refused too, and its pairs counted
            // without a batch.
            window.camera->setPosition(core::vector3df(0, 0, 0));
            EXPECT_EQ(window.shootSphere(btVector3(0, 0, 10), 10, 1), nullptr);
            EXPECT_EQ(window.refusal, BodyRefusal::tooManyOverlaps);
            // A body away from the heap still fits.
            EXPECT_TRUE(window.addCube(btVector3(0, 500, 0), core::vector3df(1, 1, 1), 1, L""));
        }
    }
}

// However bodies move, the broadphase takes no pair past its bound: here
// proxies put straight into it, past any count the window makes.
TEST(WindowCapacity, NoMotionTakesTheBroadphasePastItsPairs)
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    SceneBroadphase sweep(btVector3(-100, -100, -100), btVector3(100, 100, 100), 64);
    sweep.limitPairs(100);
    std::vector<btBroadphaseProxy*> proxies;
    for (int i = 0; i < 40; ++i)
        proxies.push_back(sweep.createProxy(btVector3(i, 0, 0), btVector3(i + 1, 1, 1), BOX_SHAPE_PROXYTYPE, nullptr,
                                            btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter,
                                            &dispatcher));
    EXPECT_EQ(sweep.getOverlappingPairCache()->getNumOverlappingPairs(), 39);
    // All of them move onto one place: 780 overlaps, 100 pairs.
    for (btBroadphaseProxy* proxy : proxies)
        sweep.setAabb(proxy, btVector3(0, 0, 0), btVector3(1, 1, 1), &dispatcher);
    EXPECT_EQ(sweep.getOverlappingPairCache()->getNumOverlappingPairs(), 100);
    for (btBroadphaseProxy* proxy : proxies)
        sweep.destroyProxy(proxy, &dispatcher);
}

// A body that overlaps a heap near the bound, below a column of boxes it
// overlaps on the ground plane only. The library's sort adds a pair with
// every box of the column on its way down and removes it again on its way
// up: all those pairs are gone once it is in, and none of them may keep a
// real pair out while they are held.
TEST(WindowCapacity, ABodyNearTheBoundBringsEveryPairItWasCountedFor)
{
    constexpr int heap = 770, column = 4000;
    for (bool batches : {true, false}) {
        SCOPED_TRACE(batches ? "batched" : "one by one");
        IrrlichtWindow window(video::EDT_NULL);
        ASSERT_TRUE(window.isReady());
        auto& sweep = dynamic_cast<SceneBroadphase&>(*window.world->getBroadphase());
        sweep.allowBatches(batches);
        window.resetScene();
        const InsertionBatch batch(window.world);
        for (int i = 0; i < column; ++i)
            ASSERT_TRUE(window.addCube(btVector3(0, 0, 10 + 1.5f * i), core::vector3df(1, 1, 1), 0, L""));
        for (int i = 0; i < heap; ++i)
            ASSERT_TRUE(window.addCube(btVector3(0, 0, 0), core::vector3df(1, 1, 1), 1, L""));
        const int before = sweep.overlappingPairs();
        ASSERT_EQ(before, heap * (heap - 1) / 2);
        ASSERT_LT(maxOverlappingPairs - before, column) << "the column's passing pairs would fill the room";
        ASSERT_TRUE(window.addCube(btVector3(0, 0, 0), core::vector3df(1, 1, 1), 1, L""));
        EXPECT_EQ(sweep.overlappingPairs(), before + heap);
        EXPECT_EQ(window.world->getBroadphase()->getOverlappingPairCache()->getNumOverlappingPairs(),
                  before + heap);
    }
}

// The library's sort moves a proxy's edges one axis after the other: a
// proxy moving across the ground plane adds on the first axis a pair with
// everything it overlaps in its old place on the others, and takes the
// pair out again on the next axis. Those passing pairs must not keep out a
// pair it really makes while the world is under the bound.
TEST(WindowCapacity, AMovingProxyNearTheBoundKeepsEveryPairItMakes)
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    SceneBroadphase sweep(btVector3(-100, -100, -100), btVector3(100, 100, 100), 64);
    sweep.limitPairs(100);
    std::vector<btBroadphaseProxy*> proxies;
    auto add = [&](const btVector3& min, const btVector3& max) {
        proxies.push_back(sweep.createProxy(min, max, BOX_SHAPE_PROXYTYPE, nullptr, btBroadphaseProxy::DefaultFilter,
                                            btBroadphaseProxy::AllFilter, &dispatcher));
        return proxies.back();
    };
    // 91 pairs far away.
    for (int i = 0; i < 14; ++i)
        add(btVector3(50, 50, 50), btVector3(51, 51, 51));
    // Ten boxes the mover meets on the first axis only, side by side.
    for (int i = 0; i < 10; ++i)
        add(btVector3(0.2f, 0, 0.05f * i), btVector3(0.8f, 1, 0.05f * i + 0.04f));
    btBroadphaseProxy* target = add(btVector3(0, 5, 0), btVector3(1, 6, 1));
    btBroadphaseProxy* mover = add(btVector3(10, 0, 0), btVector3(11, 1, 1));
    ASSERT_EQ(sweep.getOverlappingPairCache()->getNumOverlappingPairs(), 91);
    sweep.setAabb(mover, btVector3(0, 5, 0), btVector3(1, 6, 1), &dispatcher);
    EXPECT_EQ(sweep.getOverlappingPairCache()->getNumOverlappingPairs(), 92);
    EXPECT_NE(sweep.getOverlappingPairCache()->findPair(mover, target), nullptr);
    // The ray-test tree's proxies go only with their own.
    for (btBroadphaseProxy* proxy : proxies)
        sweep.destroyProxy(proxy, &dispatcher);
}

} // namespace
