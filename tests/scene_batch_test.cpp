// A script's bodies go into the broadphase in a batch, applied when the
// script ends or something reads the broadphase. Whatever comes of it must
// be exactly what the library's own insertion, one body at a time, leaves:
// the same handles, edges, pairs in the same order, hash table and motion.
// These tests run the same scripts both ways and compare the worlds byte
// for byte, and check the count of overlapping pairs the window's bound on
// them rests on.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/StatusText.h"
#include "physics/SceneBroadphase.h"
#include "core/Limits.h"
#include "script/BuiltinScript.h"
#include "support/TestWindow.h"
#include "support/WorldSnapshot.h"

using namespace irr;

namespace {

const char* const header = "o = Stackora(IrrWindow)\no:resetScene()\n";

// Park and Miller's generator, as examples/rain.lua has it.
const char* const randomness = R"(
seed = 4711
function random()
  seed = seed * 16807 % 2147483647
  return seed / 2147483647
end
)";

struct Case
{
    const char* name;
    std::string script;
};

std::vector<Case> cases()
{
    const std::string builtin = core::stringc(composeBuiltinScript()).c_str();
    return {
        {"the built-in scene", builtin},
        {"a grid of columns on a floor", std::string(header) + R"(
o:addCube(0, 0, 0, 120, 1, 120, 0)
for k = 0, 1499 do
  local level = k % 10
  local column = (k - level) / 10
  local x = column % 12
  local z = (column - x) / 12
  if level == 9 then o:addSphere(x * 3 - 16, level * 2 + 1.5, z * 3 - 16, 1, 1)
  else o:addCube(x * 3 - 16, level * 2 + 1.5, z * 3 - 16, 2, 2, 2, 4) end
end
)"},
        {"a random heap", std::string(header) + randomness + R"(
o:addCube(0, 0, 0, 40, 1, 40, 0)
for i = 1, 1200 do
  local x, y, z = random() * 12 - 6, 1 + random() * 30, random() * 12 - 6
  local size = 0.3 + random() * 1.5
  if random() < 0.3 then o:addSphere(x, y, z, size / 2, 1 + random() * 3)
  else o:addCube(x, y, z, size, 0.3 + random(), size * (0.5 + random()), random() < 0.1 and 0 or 2) end
end
)"},
        {"300 boxes at one point", std::string(header) + "for i = 1, 300 do o:addCube(0, 0, 0, 1, 1, 1, 1) end\n"},
        {"bodies at the world's edge", std::string(header) + R"(
o:addCube(0, 0, 0, 3000, 1, 3000, 0)
for i = 1, 150 do o:addCube(1e6, 2 * i, 1e6, 1, 1, 1, 1) end
for i = 1, 60 do o:addSphere(-1e6, i, 5 - i % 3, 1, 1) end
for i = 1, 40 do o:addCube(999.5, 999.5 - i * 0.01, -999.5, 2, 2, 2, 0) end
)"},
        {"three resets in one script", std::string(header) + R"(
for i = 0, 79 do o:addCube(i % 8, 0.5 + i / 8, 0, 1, 1, 1, 1) end
o:resetScene()
o:addCube(0, 0, 0, 30, 1, 30, 0)
for i = 0, 59 do o:addSphere((i % 6) * 1.1, 1 + i / 6, (i % 2) * 0.3, 0.5, 1) end
o:resetScene()
o:resetScene()
for i = 0, 99 do o:addCube(i % 5 * 0.8, 1 + i / 5, (i % 3) * 0.7, 1, 1, 1, 1) end
)"},
        {"one body", std::string(header) + "o:addSphere(0, 5, 0, 1, 1)\n"},
        {"16384 bodies", std::string(header) + R"(
o:addCube(0, 0, 0, 400, 1, 400, 0)
for k = 1, 16383 do
  local x = k % 128
  local z = (k - x) / 128
  o:addCube(x * 3 - 190, 1.5 + (k % 3) * 0.01, z * 3 - 190, 2, 2, 2, 1)
end
)"},
        {"a script that stops on an error", std::string(header) + R"(
o:addCube(0, 0, 0, 30, 1, 30, 0)
for i = 0, 49 do o:addCube(i % 5 * 0.9, 1 + i / 5, 0, 1, 1, 1, 1) end
nosuch()
o:addCube(0, 20, 0, 1, 1, 1, 1)
)"},
        {"a row made from its far end", std::string(header) + R"(
o:addCube(0, 0, 0, 10, 1, 400, 0)
for i = 200, 1, -1 do o:addCube(0, 1, i * 0.9 - 90, 1, 1, 1, 1) end
for i = 100, 1, -1 do o:addCube(3, 1 + (i % 2) * 0.5, i * 2 - 100, 1, 1, 3, 1) end
)"},
        {"bodies turned and set moving as they are made", std::string(header) + R"(
o:addCube(0, 0, 0, 40, 1, 40, 0)
for i = 0, 59 do
  local b = o:addCube(i % 6 * 1.1 - 3, 1 + (i - i % 6) / 6 * 1.1, 0, 3, 0.5, 0.5, 1)
  b:turn(0, i * 17, i * 3):setVelocity(i % 3 - 1, 0, 0):setSpin(0, i, 0)
  if i % 10 == 0 then o:addSphere(0, 20 + i, 0, 0.5, 1):setBounce(0.5):setFriction(2) end
end
o:addCube(0, 0.5, 0, 8, 0.5, 0.5, 0):turn(0, 45, 0)
o:addCube(-999.9, 3, 0, 0.5, 0.5, 8, 1):turn(0, 90, 0)
)"},
        {"a floor as wide as a script may make one",
         std::string(header) + "o:addCube(0, 0, 0, 1e8, 1, 1e8, 0)\no:addSphere(0, 2, 0, 1, 1)\n"},
    };
}

// Bodies added to whatever stands: the old edges and the new ones meet.
const char* const additions = R"(
o = Stackora(IrrWindow)
for i = 0, 99 do
  o:addCube((i % 10) * 0.7 - 3, 2 + (i % 7) * 0.8, (i % 4) * 0.9 - 1, 1, 1, 1, 1)
end
for i = 0, 19 do o:addSphere(i % 4, 12 + i, 0, 0.7, 2) end
)";

void step(IrrlichtWindow& window, int frames)
{
    for (int i = 0; i < frames; ++i)
        window.world->stepSimulation(fixedTimeStep, maxSubSteps, fixedTimeStep);
}

void shoot(IrrlichtWindow& window, int balls)
{
    for (int i = 0; i < balls; ++i) {
        const core::vector3df target = window.camera->getTarget();
        window.shootSphere(btVector3(target.X, target.Y + i, target.Z), 10.0f, 1.0f);
        step(window, 5);
    }
}

SceneBroadphase& sweepOf(IrrlichtWindow& window)
{
    return dynamic_cast<SceneBroadphase&>(*window.world->getBroadphase());
}

TEST(BatchedInsertion, LeavesExactlyWhatTheLibrarysInsertionLeaves)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        IrrlichtWindow batched(video::EDT_NULL), library(video::EDT_NULL);
        ASSERT_TRUE(batched.isReady() && library.isReady());
        sweepOf(library).allowBatches(false);
        sweepOf(batched).validateEachBatch(true);
        // The library's way takes its time for the largest scene, more than
        // a script may under the sanitizers.
        batched.scriptLimits.timeLimit = library.scriptLimits.timeLimit = std::chrono::minutes(10);
        const int appliedBefore = sweepOf(batched).batchesApplied();

        auto compare = [&](const char* stage) {
            EXPECT_EQ(sweepOf(batched).batchFault(), "") << "by " << stage;
            EXPECT_EQ(difference(snapshot(*batched.world), snapshot(*library.world)), "") << "after " << stage;
        };
        runScript(batched, c.script.c_str());
        runScript(library, c.script.c_str());
        compare("the script");
        EXPECT_GT(sweepOf(batched).batchesApplied(), appliedBefore);
        EXPECT_EQ(sweepOf(batched).batchesDeclined(), 0);
        EXPECT_EQ(sweepOf(library).batchesApplied(), 1) << "only the start-up run, before batches were turned off";

        step(batched, 60);
        step(library, 60);
        compare("60 steps");
        // Balls shot between frames go in one by one, as the library does.
        shoot(batched, 3);
        shoot(library, 3);
        compare("balls shot between frames");
        runScript(batched, additions);
        runScript(library, additions);
        compare("bodies added to the stepped scene");
        step(batched, 90);
        step(library, 90);
        compare("90 steps more");
    }
}

// Scripts are refused negative sizes, but the factory takes them from the
// program's own code, and the sweep must meet bodies of inverted bounds as
// the library's sort does wherever their ends lie, across the batch's grid
// cells too. Each scene is built inside a batch, as a script's bodies are.
TEST(BatchedInsertion, MeetsBodiesOfInvertedBoundsAsTheLibraryDoes)
{
    struct InvertedCase
    {
        const char* name;
        std::function<void(IrrlichtWindow&)> build;
    };
    const InvertedCase cases[] = {
        {"boxes inverted on two axes among a column",
         [](IrrlichtWindow& w) {
             w.addCube(btVector3(0, 0, 0), core::vector3df(30, 1, 30), 0, L"./media/wall.jpg");
             for (int i = 0; i < 30; ++i) {
                 w.addCube(btVector3(float(i % 5), float(1 + i), 0), core::vector3df(1, 1, 1), 1, L"./media/wall.jpg");
                 if (i % 7 == 0)
                     w.addCube(btVector3(float(i % 5), 1.5f + i, 0.2f), core::vector3df(-1, 1, -2), 0, L"./media/wall.jpg");
             }
         }},
        {"a ball of negative radius across a cell edge",
         [](IrrlichtWindow& w) {
             w.addSphere(btVector3(0, 0, 0), -0.551559759f, 5.30607168f, L"./media/wall.jpg");
             w.addCube(btVector3(0, 0, 0), core::vector3df(2.4327047f, 1.10332634f, 2.24016541f), 2.26648349f, L"./media/wall.jpg");
         }},
        {"a column on an inverted box",
         [](IrrlichtWindow& w) {
             w.addCube(btVector3(0, -0.5f, 0), core::vector3df(40, 1, 40), 0, L"./media/wall.jpg");
             w.addCube(btVector3(0, 1, 0), core::vector3df(-1, 1, -1), 0, L"./media/wall.jpg");
             for (int i = 0; i < 10; ++i)
                 w.addCube(btVector3(0, 1 + i * 1.2f, 0), core::vector3df(1, 1, 1), 1, L"./media/wall.jpg");
         }},
    };
    for (const InvertedCase& c : cases) {
        SCOPED_TRACE(c.name);
        IrrlichtWindow batched(video::EDT_NULL), library(video::EDT_NULL);
        ASSERT_TRUE(batched.isReady() && library.isReady());
        sweepOf(library).allowBatches(false);
        sweepOf(batched).validateEachBatch(true);
        const int appliedBefore = sweepOf(batched).batchesApplied();
        for (IrrlichtWindow* window : {&batched, &library}) {
            window->resetScene();
            window->scriptStarts();
            c.build(*window);
            window->scriptEnded();
        }
        EXPECT_GT(sweepOf(batched).batchesApplied(), appliedBefore);
        EXPECT_EQ(sweepOf(batched).batchFault(), "");
        EXPECT_EQ(difference(snapshot(*batched.world), snapshot(*library.world)), "") << "after the build";
        step(batched, 120);
        step(library, 120);
        EXPECT_EQ(difference(snapshot(*batched.world), snapshot(*library.world)), "") << "after 120 steps";
    }
}

// The window counts the pairs a body would bring before it makes it; the
// count must be what the insertion then adds, batched or not.
TEST(BatchedInsertion, CountsThePairsEachBodyBringsAsTheInsertionMakesThem)
{
    for (bool batches : {true, false}) {
        SCOPED_TRACE(batches ? "batched" : "one by one");
        IrrlichtWindow window(video::EDT_NULL);
        ASSERT_TRUE(window.isReady());
        SceneBroadphase& sweep = sweepOf(window);
        sweep.allowBatches(batches);
        window.resetScene();
        step(window, 1);
        {
            const InsertionBatch batch(window.world);
            unsigned seed = 12345;
            auto random = [&seed] {
                seed = seed * 1103515245u + 12345u;
                return float(seed >> 8) / float(1 << 24);
            };
            for (int i = 0; i < 600; ++i) {
                const btVector3 at(random() * 8 - 4, random() * 8, random() * 8 - 4);
                const float size = 0.2f + random() * 2;
                const float mass = random() < 0.2f ? 0 : 1;
                btVector3 aabbMin, aabbMax;
                btTransform start(btQuaternion::getIdentity(), at);
                const bool ball = i % 3 == 0;
                if (ball)
                    btSphereShape(size / 2).getAabb(start, aabbMin, aabbMax);
                else
                    btBoxShape(btVector3(size, size / 2, size) * 0.5f).getAabb(start, aabbMin, aabbMax);
                const int group = mass == 0 ? btBroadphaseProxy::StaticFilter : btBroadphaseProxy::DefaultFilter;
                const int mask = mass == 0 ? btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter
                                           : btBroadphaseProxy::AllFilter;
                const int before = sweep.overlappingPairs();
                const int expected = sweep.pairsWith(aabbMin, aabbMax, group, mask);
                if (ball)
                    ASSERT_TRUE(window.addSphere(at, size / 2, mass, L""));
                else
                    ASSERT_TRUE(window.addCube(at, core::vector3df(size, size / 2, size), mass, L""));
                ASSERT_EQ(sweep.overlappingPairs(), before + expected) << "body " << i;
            }
            // Boxes a hundredth apart: apart as given, yet side by side on
            // the sweep's grid of some three hundredths, where they overlap.
            for (int i = 0; i < 60; ++i) {
                const btVector3 at(20 + i * 1.01f, 0.5f + (i % 3) * 0.004f, 0.003f * i);
                btVector3 aabbMin, aabbMax;
                btBoxShape(btVector3(0.5f, 0.5f, 0.5f)).getAabb(btTransform(btQuaternion::getIdentity(), at), aabbMin,
                                                                aabbMax);
                const int before = sweep.overlappingPairs();
                const int expected = sweep.pairsWith(aabbMin, aabbMax, btBroadphaseProxy::DefaultFilter,
                                                     btBroadphaseProxy::AllFilter);
                ASSERT_TRUE(window.addCube(at, core::vector3df(1, 1, 1), 1, L""));
                ASSERT_EQ(sweep.overlappingPairs(), before + expected) << "box " << i << " of the row";
            }
            EXPECT_GT(sweep.overlappingPairs(), 1000);
        }
        // Applied, the batch's pairs are the cache's.
        EXPECT_EQ(window.world->getBroadphase()->getOverlappingPairCache()->getNumOverlappingPairs(),
                  sweep.overlappingPairs());
    }
}

} // namespace
