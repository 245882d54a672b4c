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

#include "app/SubstepBudget.h"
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
        {"ten times the bodies since: a tenth", milliseconds(2), 1, 100, 1000, 5},
        {"bodies added to an empty world", milliseconds(1), 1, 0, 50, 2},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        SubstepBudget budget(milliseconds(100));
        budget.measured(c.perSubstep * c.substeps, c.substeps, c.bodiesMeasured);
        EXPECT_EQ(budget.allowed(60, c.bodiesNow), c.allowed);
    }

    SubstepBudget unmeasured(milliseconds(100));
    EXPECT_EQ(unmeasured.allowed(60, 16384), 60);
    // A frame that took no substep leaves the last cost standing.
    SubstepBudget budget(milliseconds(100));
    budget.measured(milliseconds(50), 1, 100);
    budget.measured(milliseconds(0), 0, 100);
    EXPECT_EQ(budget.allowed(60, 100), 2);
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
// budgeted step, one through the library's step with 60 substeps at most, as
// the loop stepped before. All but the rain: while its 2000 bodies pile up,
// a substep of it costs some 20 ms, more than the time it simulates, and it
// is the one shipped scene past the budget. On a busy machine a substep of
// the pyramid's may cost 25 ms too: a frame the budget cuts short is past
// it, and the scene is compared no further.
TEST(SubstepBudget, NormalScenesStepBitForBitAsWithoutTheBudget)
{
    const u32 frameLengths[] = {16, 17, 1, 0, 33, 50, 16, 66, 16};
    for (const Scene& scene : normalScenes()) {
        if (scene.name == "rain")
            continue;
        SCOPED_TRACE(scene.name);
        IrrlichtWindow budgeted, reference;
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
            for (auto b = reference.bodies.begin(); b != reference.bodies.end(); ++a, ++b)
                ASSERT_TRUE(sameState(**a, **b)) << "frame " << frame;
        }
    }
}

namespace {

void countSubstep(btDynamicsWorld* world, btScalar)
{
    ++*static_cast<int*>(world->getWorldUserInfo());
}

} // namespace

// A pile of boxes packed face to face: every substep has thousands of
// contacts to solve, far more than 1/60 s of work. A frame after a stall
// is due all 60 substeps, but takes only what fits the budget.
TEST(SubstepBudget, AHeavySceneRunsInSlowMotionAndItsFramesStayShort)
{
    IrrlichtWindow window;
    window.resetScene();
    window.addCube(btVector3(0, 0, 0), core::vector3df(100, 1, 100), 0, L"./media/wall.jpg");
    for (int layer = 0; layer < 10; ++layer)
        for (int i = 0; i < 20; ++i)
            for (int j = 0; j < 20; ++j)
                window.addCube(btVector3(i - 9.5f, 1 + layer, j - 9.5f), core::vector3df(1, 1, 1), 1,
                               L"./media/structure.jpg");
    int substeps = 0;
    window.world->setInternalTickCallback(countSubstep, &substeps);

    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    window.stepPhysics(17);
    const auto oneSubstep = clock::now() - start;
    ASSERT_EQ(substeps, 1);
    ASSERT_GT(oneSubstep, milliseconds(100) / 60) << "the scene is too light to need the budget";

    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        substeps = 0;
        start = clock::now();
        window.stepPhysics(1000);
        const auto took = std::chrono::duration_cast<milliseconds>(clock::now() - start);
        EXPECT_GE(substeps, 1);
        EXPECT_LT(substeps, 60);
        // The budget, and what one substep may cost more than the last.
        EXPECT_LT(took, milliseconds(100) + 3 * oneSubstep) << took.count() << " ms for " << substeps << " substeps";
    }
}
