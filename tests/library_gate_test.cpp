// On a physics library the program's extensions were not proven on, every
// one of them stands aside and the library's own code runs: here the gate is
// forced shut, as on such a library, and the window must still build the
// same world, refuse the same dense scene at the same line, and hold its
// pair bound.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Limits.h"
#include "physics/ProvenLibrary.h"
#include "physics/SceneBroadphase.h"
#include "physics/SceneWorld.h"
#include "script/ScriptRunner.h"
#include "support/TestWindow.h"
#include "support/WorldSnapshot.h"

using namespace irr;

namespace {

// Distrusts the library for as long as it lives.
struct UnprovenLibrary
{
    UnprovenLibrary() { distrustPhysicsLibrary(true); }
    ~UnprovenLibrary() { distrustPhysicsLibrary(false); }
};

SceneBroadphase& sweepOf(IrrlichtWindow& window)
{
    return dynamic_cast<SceneBroadphase&>(*window.world->getBroadphase());
}

const char* const heap = R"(
o = Stackora(IrrWindow)
o:resetScene()
o:addCube(0, 0, 0, 40, 1, 40, 0)
for i = 0, 599 do
  local x, z = i % 12 - 6, (i - i % 12) / 12 % 10 - 5
  if i % 3 == 0 then o:addSphere(x * 1.1, 2 + i / 40, z * 1.1, 0.45, 1)
  else o:addCube(x * 1.05, 3 + i / 30, z * 1.05, 0.8, 0.6, 0.9, i % 17 == 0 and 0 or 2) end
end
)";

struct Stages
{
    std::vector<worldSnapshot::Snapshot> shots;
    std::vector<const char*> stages;
};

// The same sequence in either window: a script's heap, steps, shots, and the
// heap made again while it moves.
Stages runThrough(IrrlichtWindow& window)
{
    Stages run;
    auto shot = [&](const char* stage) {
        run.shots.push_back(worldSnapshot::snapshot(*window.world));
        run.stages.push_back(stage);
    };
    runScript(window, heap);
    shot("the script");
    stepFrames(window, 90);
    shot("fallen");
    for (int ball = 0; ball < 3; ++ball) {
        window.shootSphere(btVector3(float(ball), 3, -12), 15.0f, 1.0f);
        stepFrames(window, 10);
    }
    shot("balls shot");
    runScript(window, heap);
    stepFrames(window, 30);
    shot("made again");
    return run;
}

TEST(UnprovenLibrary, TheExtensionsStandAsideAndTheWorldIsTheSame)
{
    Stages proven, unproven;
    {
        IrrlichtWindow window(video::EDT_NULL);
        ASSERT_TRUE(window.isReady());
        ASSERT_TRUE(sweepOf(window).isProven());
        ASSERT_TRUE(static_cast<SceneWorld*>(window.world)->isProven());
        proven = runThrough(window);
        EXPECT_GT(sweepOf(window).batchesApplied(), 0);
        EXPECT_GT(sweepOf(window).onePassReleases(), 0);
        EXPECT_GT(sweepOf(window).rayTreeSkips(), 0);
    }
    {
        const UnprovenLibrary distrusted;
        IrrlichtWindow window(video::EDT_NULL);
        ASSERT_TRUE(window.isReady());
        SceneBroadphase& sweep = sweepOf(window);
        EXPECT_FALSE(sweep.isProven());
        EXPECT_TRUE(sweep.layoutIsKnown());
        EXPECT_FALSE(static_cast<SceneWorld*>(window.world)->isProven());
        unproven = runThrough(window);
        EXPECT_EQ(sweep.batchesApplied(), 0);
        EXPECT_EQ(sweep.batchesDeclined(), 0);
        EXPECT_EQ(sweep.onePassReleases(), 0);
        EXPECT_EQ(sweep.rayTreeSkips(), 0);
    }
    ASSERT_EQ(proven.shots.size(), unproven.shots.size());
    for (std::size_t i = 0; i < proven.shots.size(); ++i)
        EXPECT_EQ(worldSnapshot::difference(proven.shots[i], unproven.shots[i]), "") << "after: " << proven.stages[i];
}

// The body that would take the world past its pairs is refused at its line,
// after as many bodies as where the extensions run; and however the bodies
// then move, the pair cache takes no pair past the bound.
TEST(UnprovenLibrary, ADenseScriptIsStillRefusedAtItsLineAndThePairsStayBounded)
{
    const char* const onePoint
        = "o = Stackora( IrrWindow)\no:resetScene()\nfor i = 1, 4000 do o:addCube( 0, 0, 0, 1, 1, 1, 1) end\n";
    const std::string refused = "one-point.lua:3: scene is too dense: this body would take the world past "
                                + std::to_string(maxOverlappingPairs) + " overlapping pairs";
    std::vector<u32> made;
    for (bool distrust : {false, true}) {
        SCOPED_TRACE(distrust ? "unproven" : "proven");
        distrustPhysicsLibrary(distrust);
        IrrlichtWindow window(video::EDT_NULL);
        distrustPhysicsLibrary(false);
        ASSERT_TRUE(window.isReady());
        EXPECT_EQ(sweepOf(window).isProven(), !distrust);
        EXPECT_EQ(runNamedScript(window.luaState, onePoint, "one-point.lua").message, refused);
        made.push_back(window.bodies.size());
        btOverlappingPairCache& cache = *window.world->getBroadphase()->getOverlappingPairCache();
        EXPECT_LE(cache.getNumOverlappingPairs(), maxOverlappingPairs);
        EXPECT_GT(cache.getNumOverlappingPairs(), maxOverlappingPairs - int(made.back()));

        // The heap spread over a square, and then all of it moved onto
        // another point, together with a second heap of boxes far off.
        const btCollisionObjectArray& objects = window.world->getCollisionObjectArray();
        for (int i = 0; i < objects.size(); ++i) {
            btTransform moved = objects[i]->getWorldTransform();
            moved.setOrigin(btVector3(float(i % 28) * 3, 100, float(i / 28) * 3));
            objects[i]->setWorldTransform(moved);
        }
        stepFrames(window, 1, 17);
        EXPECT_LT(cache.getNumOverlappingPairs(), 100);
        for (int i = 0; i < 60; ++i)
            ASSERT_TRUE(window.addCube(btVector3(0, -300, 0), core::vector3df(1, 1, 1), 0, L""));
        for (int i = 0; i < objects.size(); ++i) {
            btTransform moved = objects[i]->getWorldTransform();
            moved.setOrigin(btVector3(0, -300, 0));
            objects[i]->setWorldTransform(moved);
            objects[i]->activate(true);
        }
        stepFrames(window, 1, 17);
        EXPECT_EQ(cache.getNumOverlappingPairs(), maxOverlappingPairs);
    }
    EXPECT_EQ(made[0], made[1]);
}

} // namespace
