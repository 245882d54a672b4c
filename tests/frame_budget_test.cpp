// The physics of one frame is bounded in wall-clock time: a frame whose
// substeps fit the budget steps exactly as the physics library's own fixed
// stepping with up to 60 substeps does; past it the world runs in slow
// motion, one substep a frame at the least, and the frames keep coming.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/StatusText.h"
#include "app/SubstepBudget.h"
#include "physics/SceneWorld.h"
#include "script/BuiltinScript.h"
#include "support/ReadFile.h"
#include "support/TestWindow.h"

using namespace irr;
using std::chrono::milliseconds;

namespace {

struct BudgetCase
{
    const char* name;
    milliseconds perSubstep; // as measured, over `substeps`
    int substeps;
    int bodiesMeasured, bodiesNow;
    int allowed;
};

TEST(SubstepBudget, AllowsAsManySubstepsAsFitTheBudgetAtTheirLastCost)
{
    const BudgetCase cases[] = {
        {"cheap substeps: all 60", milliseconds(1), 3, 100, 100, 60},
        {"just fitting all 60", milliseconds(100) / 60, 60, 100, 100, 60},
        {"20 ms each: 5", milliseconds(20), 2, 100, 100, 5},
        {"30 ms each: 3, not rounded up", milliseconds(30), 1, 100, 100, 3},
        {"a whole budget each: 1", milliseconds(100), 1, 100, 100, 1},
        {"far past the budget: still 1", milliseconds(5000), 1, 100, 100, 1},
        {"fewer bodies since: as measured", milliseconds(20), 1, 100, 10, 5},
        {"a ball shot since: it costs what each body did", milliseconds(25), 1, 100, 101, 3},
        {"a ball shot into a cheap world: all 60", milliseconds(1), 1, 81, 82, 60},
        {"two bodies more since: a script made them, 1", milliseconds(1), 1, 100, 102, 1},
        {"ten times the bodies since: 1", milliseconds(1), 1, 100, 1000, 1},
        {"bodies added to an empty world: 1", milliseconds(1), 1, 0, 50, 1},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        SubstepBudget budget(milliseconds(100));
        budget.measured(c.perSubstep * c.substeps, c.substeps, c.bodiesMeasured);
        EXPECT_EQ(budget.allowed(60, c.bodiesNow), c.allowed);
    }

    // A frame that took no substep leaves the last cost standing.
    SubstepBudget budget(milliseconds(100));
    budget.measured(milliseconds(50), 1, 100);
    budget.measured(milliseconds(0), 0, 100);
    EXPECT_EQ(budget.allowed(60, 100), 2);
}

// What happened to the budget before it is asked: a frame measured (its
// substeps' cost and the bodies then), or a reset.
struct Event
{
    std::chrono::microseconds perSubstep;
    int substeps, bodies;
};
const Event reset{std::chrono::microseconds(-1), 0, 0};

struct StartOverCase
{
    const char* name;
    std::vector<Event> before;
    int bodiesNow;
    int allowed;
};

// A world not measured since it was emptied takes one substep, whatever the
// scene before it cost; once one of its substeps is measured, it takes what
// fits. The budget holds nothing of a scene past its reset.
TEST(SubstepBudget, AfterAResetTheNewSceneTakesOneSubstepUntilOneIsMeasured)
{
    using std::chrono::microseconds;
    const Event start{microseconds(600), 1, 81}, pile{microseconds(150000), 1, 4001}, idle{microseconds(0), 0, 81};
    const StartOverCase cases[] = {
        {"nothing measured yet", {}, 81, 1},
        {"nothing measured since the reset of a cheap scene", {start, reset}, 81, 1},
        {"nothing measured since the reset of a heavy pile", {pile, reset}, 81, 1},
        {"an empty world not measured yet", {start, reset}, 0, 1},
        {"only frames without a substep since the reset", {start, reset, idle, idle}, 81, 1},
        {"the start scene measured after a heavy pile: all 60", {pile, reset, start}, 81, 60},
        {"a pile measured after the start scene: 1", {start, reset, pile}, 4001, 1},
        {"a script's bodies added to a measured scene without a reset", {start}, 856, 1},
    };
    for (const StartOverCase& c : cases) {
        SCOPED_TRACE(c.name);
        SubstepBudget budget(milliseconds(100));
        for (const Event& e : c.before) {
            if (e.perSubstep < microseconds(0))
                budget.startOver();
            else
                budget.measured(e.perSubstep * e.substeps, e.substeps, e.bodies);
        }
        EXPECT_EQ(budget.allowed(60, c.bodiesNow), c.allowed);
    }
}

bool sameBits(const btScalar* a, const btScalar* b, std::size_t count)
{
    return std::memcmp(a, b, count * sizeof(btScalar)) == 0;
}

bool sameBits(const btVector3& a, const btVector3& b)
{
    return sameBits(a.m_floats, b.m_floats, 3);
}

// Whether two bodies are in the same state to the last bit.
bool sameState(const btRigidBody& a, const btRigidBody& b)
{
    const btTransform& ta = a.getWorldTransform();
    const btTransform& tb = b.getWorldTransform();
    for (int row = 0; row < 3; ++row)
        if (!sameBits(ta.getBasis()[row], tb.getBasis()[row]))
            return false;
    return sameBits(ta.getOrigin(), tb.getOrigin()) && sameBits(a.getLinearVelocity(), b.getLinearVelocity())
        && sameBits(a.getAngularVelocity(), b.getAngularVelocity()) && a.getActivationState() == b.getActivationState();
}

bool sameBits(const core::vector3df& a, const core::vector3df& b)
{
    return std::memcmp(&a.X, &b.X, sizeof(f32)) == 0 && std::memcmp(&a.Y, &b.Y, sizeof(f32)) == 0
        && std::memcmp(&a.Z, &b.Z, sizeof(f32)) == 0;
}

// Whether the node of `a` shows, to the last bit, the place and rotation of
// `b`, as the frame loop copies them.
bool sameNode(const btRigidBody& a, const btRigidBody& b)
{
    const auto* node = static_cast<const scene::ISceneNode*>(a.getUserPointer());
    const btVector3& origin = b.getWorldTransform().getOrigin();
    core::vector3df angles;
    IrrlichtWindow::quaternionToEulerDegrees(b.getOrientation(), angles);
    return sameBits(node->getPosition(), core::vector3df(origin.x(), origin.y(), origin.z()))
        && sameBits(node->getRotation(), angles);
}

struct Scene
{
    std::string name, script;
};

std::vector<Scene> normalScenes()
{
    std::vector<Scene> scenes{{"built-in", std::string(core::stringc(composeBuiltinScript()).c_str())}};
    const auto examples = std::filesystem::path(STACKORA_SOURCE_DIR) / "examples";
    for (const auto& entry : std::filesystem::directory_iterator(examples))
        if (entry.path().extension() == ".lua")
            scenes.push_back({entry.path().stem().string(), readFile(entry.path())});
    return scenes;
}

} // namespace

// Every scene that ships, stepped with frames of 0 to 66 ms (up to 4
// substeps) and a shot, in two windows: one through the frame loop's
// budgeted step, its check of every substep for bodies no longer finite and
// its guarded copy to the nodes; one through the library's step alone, with
// 60 substeps at most and no check, as the loop stepped before, and the
// copy to the nodes worked out here. Bodies and nodes must agree to the
// last bit. All but the rain: while its 2000 bodies pile up, a substep of it
// costs some 20 ms, more than the time it simulates, and it is the one
// shipped scene past the budget. On a busy machine a substep of the
// pyramid's may cost 25 ms too: a frame the budget cuts short is past it,
// and the scene is compared no further (the tests below see the budget cut
// a light scene).
TEST(SubstepBudget, NormalScenesStepBitForBitAsWithoutTheBudgetAndTheChecks)
{
    const u32 frameLengths[] = {16, 17, 1, 0, 33, 50, 16, 66, 16};
    for (const Scene& scene : normalScenes()) {
        if (scene.name == "rain")
            continue;
        SCOPED_TRACE(scene.name);
        IrrlichtWindow budgeted, reference;
        reference.world->setInternalTickCallback(nullptr);
        runScript(budgeted, scene.script.c_str());
        runScript(reference, scene.script.c_str());
        ASSERT_EQ(budgeted.bodies.size(), reference.bodies.size());
        ASSERT_GT(budgeted.bodies.size(), 0u);
        for (int frame = 0; frame < 150; ++frame) {
            if (frame == 40) {
                budgeted.shootSphere(btVector3(0, 0, 0), 10, 1);
                reference.shootSphere(btVector3(0, 0, 0), 10, 1);
            }
            const u32 elapsed = frameLengths[frame % std::size(frameLengths)];
            const int allowed = budgeted.substepBudget.allowed(60, budgeted.world->getNumCollisionObjects());
            budgeted.stepPhysics(elapsed);
            const int due = reference.world->stepSimulation(elapsed * 0.001f, 60, 1.0f / 60.0f);
            if (due > allowed) {
                std::printf("%s: frame %d, due %d substeps, was allowed %d\n", scene.name.c_str(), frame, due, allowed);
                break;
            }
            auto a = budgeted.bodies.begin();
            for (auto b = reference.bodies.begin(); b != reference.bodies.end(); ++a, ++b) {
                ASSERT_TRUE(sameState(**a, **b)) << "frame " << frame;
                ASSERT_TRUE(sameNode(**a, **b)) << "frame " << frame;
            }
        }
    }
}

namespace {

void countSubstep(btDynamicsWorld* world, btScalar)
{
    ++*static_cast<int*>(world->getWorldUserInfo());
}

// Counts the world's substeps in `substeps`, before each; the callback after
// each substep is the world's own.
void countSubsteps(IrrlichtWindow& window, int& substeps)
{
    window.world->setInternalTickCallback(countSubstep, &substeps, true);
}

// Has the frame loop time its physics by a clock on which every substep the
// world takes lasts `perSubstep`, and counts them in `substeps`: the budget
// then sees the same costs on any machine, however busy.
void chargeSubsteps(IrrlichtWindow& window, int& substeps, const SubstepBudget::Duration& perSubstep)
{
    countSubsteps(window, substeps);
    window.physicsClock = [&substeps, &perSubstep] {
        return std::chrono::steady_clock::time_point(substeps * perSubstep);
    };
}

// A pile of crates packed face to face on a floor, 20 by 20 and `layers` high:
// every substep has thousands of contacts to solve.
void buildPackedPile(IrrlichtWindow& window, int layers)
{
    window.resetScene();
    window.addCube(btVector3(0, 0, 0), core::vector3df(100, 1, 100), 0, L"./media/wall.jpg");
    for (int layer = 0; layer < layers; ++layer)
        for (int i = 0; i < 20; ++i)
            for (int j = 0; j < 20; ++j)
                window.addCube(btVector3(i - 9.5f, 1 + layer, j - 9.5f), core::vector3df(1, 1, 1), 1,
                               L"./media/structure.jpg");
}

} // namespace

// A pile of boxes packed face to face: every substep has thousands of
// contacts to solve, far more than 1/60 s of work, on any machine. Timed by
// the real clock, a frame after a stall is due all 60 substeps, but takes
// only what fits the budget.
TEST(SubstepBudget, AHeavySceneRunsInSlowMotion)
{
    IrrlichtWindow window;
    buildPackedPile(window, 10);
    int substeps = 0;
    countSubsteps(window, substeps);

    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    window.stepPhysics(17);
    ASSERT_EQ(substeps, 1);
    ASSERT_GT(clock::now() - start, milliseconds(100) / 60) << "the scene is too light to need the budget";

    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        substeps = 0;
        window.stepPhysics(1000);
        EXPECT_GE(substeps, 1);
        EXPECT_LT(substeps, 60);
    }
}

// The same pile, with its substeps charged what they cost on some machine:
// each frame after the first takes as many as fit 100 ms at that cost, so
// its physics takes no longer than the budget.
TEST(SubstepBudget, EveryFrameOfAHeavySceneTakesWhatFitsTheBudget)
{
    struct CostCase
    {
        const char* name;
        milliseconds perSubstep;
        int substeps; // of each frame after the first
    };
    const CostCase cases[] = {
        {"30 ms a substep", milliseconds(30), 3},
        {"45 ms a substep", milliseconds(45), 2},
        {"a whole budget each", milliseconds(100), 1},
        {"400 ms a substep", milliseconds(400), 1},
    };
    IrrlichtWindow window;
    buildPackedPile(window, 2); // what it really costs does not matter here
    for (const CostCase& c : cases) {
        SCOPED_TRACE(c.name);
        int substeps = 0;
        const SubstepBudget::Duration perSubstep = c.perSubstep;
        chargeSubsteps(window, substeps, perSubstep);
        window.stepPhysics(17); // measures the new cost
        for (int frame = 0; frame < 2; ++frame) {
            substeps = 0;
            window.stepPhysics(1000);
            EXPECT_EQ(substeps, c.substeps) << "frame " << frame;
        }
    }
    window.physicsClock = [] { return std::chrono::steady_clock::now(); };
}

namespace {

// The substeps the library takes of a frame of `elapsedMs` when nothing cuts
// it short: the time it has not stepped yet and the frame's, in whole fixed
// steps, counted in single precision as its stepSimulation counts them.
int substepsDue(const IrrlichtWindow& window, u32 elapsedMs)
{
    const auto& world = dynamic_cast<const SceneWorld&>(*window.world);
    const btScalar time = world.unsteppedTime() + millisecondsToSeconds(elapsedMs);
    return int(time / fixedTimeStep);
}

} // namespace

// A light scene built right after a heavy one is not held to the heavy one's
// cost. F5 from the pile (4,001 bodies, here charged 150 ms a substep, more
// than the time it simulates) to the built-in scene (charged 0.1 ms): its
// first frame, 250 ms long (reset and rebuild take about that), takes one
// substep, as any scene not measured yet does; every frame after it takes
// every substep due, 15.
TEST(SubstepBudget, ALightSceneRightAfterAHeavyOneTakesEverySubstepOnceMeasured)
{
    IrrlichtWindow window;
    int substeps = 0;
    SubstepBudget::Duration perSubstep = std::chrono::microseconds(100);
    chargeSubsteps(window, substeps, perSubstep);
    stepFrames(window, 20); // the start scene's first frames
    buildPackedPile(window, 10);
    perSubstep = milliseconds(150);
    stepFrames(window, 3, 17);
    ASSERT_EQ(window.substepBudget.allowed(maxSubSteps, window.world->getNumCollisionObjects()), 1);

    runScript(window, composeBuiltinScript().c_str());
    ASSERT_EQ(window.bodies.size(), 81u);
    perSubstep = std::chrono::microseconds(100);
    for (int frame = 0; frame < 5; ++frame) {
        substeps = 0;
        const int due = substepsDue(window, 250);
        EXPECT_GE(due, 14);
        window.stepPhysics(250);
        EXPECT_EQ(substeps, frame == 0 ? 1 : due) << "frame " << frame;
    }
}

// Scenes whose substeps cost about the whole budget or more: hundreds of
// boxes made at one place, all overlapping each other at once. Before one of
// their substeps has been measured, nothing tells them from a light scene of
// as many bodies: the first frame after F5 takes one substep, however many
// are due, and the frames after it only what fits at what it cost. (Judged
// by the start scene's cost per body, each of these was allowed every
// substep due, and 775 boxes at one point froze a frame for seconds.)
TEST(SubstepBudget, TheFirstFrameAfterF5OfADenseSceneTakesOneSubstep)
{
    struct DenseCase
    {
        const char* name;
        const char* script;
        std::size_t bodies;
    };
    const DenseCase cases[] = {
        {"400 boxes at one point, after a reset",
         "o = Stackora(IrrWindow) o:resetScene() for i = 1, 400 do o:addCube(0, 0, 0, 1, 1, 1, 1) end", 400},
        {"60 boxes at one point, after a reset: fewer bodies than the start scene",
         "o = Stackora(IrrWindow) o:resetScene() for i = 1, 60 do o:addCube(0, 0, 0, 1, 1, 1, 1) end", 60},
        {"400 boxes at one point, added to the start scene",
         "o = Stackora(IrrWindow) for i = 1, 400 do o:addCube(0, 5, 0, 1, 1, 1, 1) end", 81 + 400},
        {"a block of 6 by 6 by 6 places, 5 boxes at each",
         "o = Stackora(IrrWindow) o:resetScene()\n"
         "for n = 1, 5 do for i = 1, 6 do for j = 1, 6 do for k = 1, 6 do o:addCube(i, j, k, 1, 1, 1, 1) end end "
         "end end",
         1080},
    };
    for (const DenseCase& c : cases) {
        SCOPED_TRACE(c.name);
        IrrlichtWindow window;
        stepFrames(window, 20, 17); // the start scene, measured: its substeps are cheap
        runScript(window, c.script);
        ASSERT_EQ(window.bodies.size(), c.bodies);
        int substeps = 0;
        countSubsteps(window, substeps);
        const int due = substepsDue(window, 50);
        ASSERT_EQ(due, 3);
        const int allowed = window.substepBudget.allowed(maxSubSteps, window.world->getNumCollisionObjects());
        window.stepPhysics(50);
        EXPECT_EQ(allowed, 1);
        EXPECT_EQ(substeps, 1);
    }
}

// Normal scenes are far below the budget: the built-in scene's substeps cost
// some 0.1 ms against the 100 ms a frame may take, so frames of 250 ms take
// all 15 substeps they hold. A cost misjudged by a factor of 100 would cut
// every frame.
TEST(SubstepBudget, TheBuiltInSceneTakesEverySubstepOfLongFrames)
{
    IrrlichtWindow window;
    int substeps = 0;
    const SubstepBudget::Duration perSubstep = std::chrono::microseconds(100);
    chargeSubsteps(window, substeps, perSubstep);
    window.stepPhysics(17); // its first substep, which measures it
    for (int frame = 0; frame < 40; ++frame) {
        substeps = 0;
        window.stepPhysics(250);
        EXPECT_EQ(substeps, 15) << "frame " << frame;
    }
}

// A script that makes no body and resets nothing can still make the world
// heavy through the handles an earlier run kept: turned, 400 boards lying
// apart cross each other, dozens at a time. The cheap substeps measured
// before say nothing of that (judged by them, the frame after F5 was allowed
// every substep due, some 60 of the crossed boards' and several seconds).
// Charged 0.1 ms a substep while they fall apart and 40 ms once crossed.
TEST(SubstepBudget, TheFirstFrameAfterF5ThatChangesBodiesThroughHandlesTakesOneSubstep)
{
    IrrlichtWindow window;
    int substeps = 0;
    SubstepBudget::Duration perSubstep = std::chrono::microseconds(100);
    chargeSubsteps(window, substeps, perSubstep);
    runScript(window, "o = Stackora(IrrWindow) o:resetScene() boards = {}\n"
                      "for i = 1, 400 do boards[i] = o:addCube(0, 10, i * 0.75, 60, 0.5, 0.5, 1) end");
    ASSERT_EQ(window.bodies.size(), 400u);
    stepFrames(window, 20, 17); // measured: boards falling apart cost little
    ASSERT_EQ(window.substepBudget.allowed(maxSubSteps, window.world->getNumCollisionObjects()), maxSubSteps);

    runScript(window, "for i = 1, 400 do boards[i]:turn(0, i % 2 == 0 and 45 or -45, 0) end");
    perSubstep = milliseconds(40);
    substeps = 0;
    window.stepPhysics(1000);
    EXPECT_EQ(substeps, 1);
    substeps = 0;
    window.stepPhysics(1000);
    EXPECT_EQ(substeps, 2) << "measured, the crossed boards take only what fits the budget";
}
