// What the checks for bodies no longer finite cost: the world's check of its
// moving bodies after every substep, and the node walk's check of what it
// copies. Each is measured side by side with the same work without it, in
// one run, on scenes of 81 (the built-in script), 4,000 and 16,384 bodies
// with the engine's null driver:
// - substep: a frame of four substeps in a window whose world checks, and
//   in one whose world does not, built from the same script and so in the
//   same state, bit for bit, frame after frame;
// - outside: the same frame in the window whose world checks, against one
//   whose world checks only for bodies no longer finite and not for bodies
//   wholly outside the world's box (none of these scenes leaves it, so all
//   three stay in the same state);
// - walk: the program's copy of every body to its node against the same
//   copy without the check (the copy as it was before the check), over the
//   same bodies and nodes, every body copied as if it had moved;
// - walk at rest: the same two walks again when nothing moved since the
//   program's last copy, which the program then skips.
// Output: one line per scene, "bodies=N substep_check_ratio=R outside_check_ratio=R walk_check_ratio=R walk_at_rest_ratio=R"
// with the 95 % intervals of the ratios and the times they are ratios of,
// and what the walk's check adds to a frame against its step of four substeps.

#include <irrlicht.h>

#include <cstdio>
#include <vector>

#include "app/IrrlichtWindow.h"
#include "bench/DirectCopy.h"
#include "bench/Measure.h"
#include "bench/Scenes.h"
#include "physics/NonFiniteBodies.h"
#include "scene/NodeCopyRecord.h"

using namespace irr;

namespace {

constexpr u32 fourSubstepsMs = 67;
constexpr int frames = 60;
constexpr int walkRepetitions = 200;

void run(IrrlichtWindow& window, const std::string& script)
{
    window.scriptEditor->setText(core::stringw(script.c_str()).c_str());
    window.runEditorScript();
}

double timedStep(IrrlichtWindow& window)
{
    const double start = now();
    window.world->stepSimulation(fourSubstepsMs * 0.001f, 60, 1.0f / 60.0f);
    return now() - start;
}

// The world's check without the test for bodies wholly outside its box.
void stopOnlyNonFiniteBodies(btDynamicsWorld* world, btScalar)
{
    const btAlignedObjectArray<btRigidBody*>& moving
        = static_cast<btDiscreteDynamicsWorld*>(world)->getNonStaticRigidBodies();
    for (int i = 0; i < moving.size(); ++i)
        if (!hasFiniteState(*moving[i]))
            stopBody(*world, *moving[i]);
}

// The node copy without the check.
void copyUnchecked(IrrlichtWindow& window)
{
    copyEveryBodyToItsNode(window.bodies);
}

void copyChecked(IrrlichtWindow& window)
{
    for (btRigidBody* body : window.bodies)
        window.syncNodeToBody(body);
}

// A body whose transform did not change since its last copy is skipped by
// the walk: forgotten, every body is copied as if it had moved.
void forgetCopies(IrrlichtWindow& window)
{
    for (btRigidBody* body : window.bodies)
        static_cast<NodeCopyRecord*>(body->getMotionState())->forgetCopy();
}

template <typename Walk>
double timedWalk(IrrlichtWindow& window, Walk walk, bool asIfMoved = false)
{
    if (asIfMoved)
        forgetCopies(window);
    const double start = now();
    walk(window);
    return now() - start;
}

void printRatio(const char* name, const std::vector<double>& program, const std::vector<double>& baseline)
{
    const auto interval = medianRatioInterval(program, baseline);
    std::printf(" %s_ratio=%.4f %s_interval=%.4f-%.4f %s_ms=%.4f %s_baseline_ms=%.4f", name,
                medianRatio(program, baseline), name, interval.first, interval.second, name,
                median(program) * 1000, name, median(baseline) * 1000);
}

void measure(int bodies)
{
    const Scene scene = makeScene(bodies);
    IrrlichtWindow checked(video::EDT_NULL), unchecked(video::EDT_NULL), finiteOnly(video::EDT_NULL);
    unchecked.world->setInternalTickCallback(nullptr);
    finiteOnly.world->setInternalTickCallback(stopOnlyNonFiniteBodies);
    run(checked, scene.script);
    run(unchecked, scene.script);
    run(finiteOnly, scene.script);

    std::vector<double> stepChecked, stepUnchecked, stepFiniteOnly;
    for (int frame = 0; frame < frames; ++frame) {
        // Which goes first turns, so that none always finds the caches
        // warmed by another.
        IrrlichtWindow* order[] = {&checked, &unchecked, &finiteOnly};
        std::vector<double>* times[] = {&stepChecked, &stepUnchecked, &stepFiniteOnly};
        for (int i = 0; i < 3; ++i) {
            const int which = (frame + i) % 3;
            times[which]->push_back(timedStep(*order[which]));
        }
    }

    std::vector<double> walkChecked, walkUnchecked, walkAtRest, walkAtRestUnchecked;
    for (int repetition = 0; repetition < walkRepetitions; ++repetition) {
        if (repetition % 2) {
            walkChecked.push_back(timedWalk(checked, copyChecked, true));
            walkUnchecked.push_back(timedWalk(checked, copyUnchecked));
        } else {
            walkUnchecked.push_back(timedWalk(checked, copyUnchecked));
            walkChecked.push_back(timedWalk(checked, copyChecked, true));
        }
    }
    // Nothing moved since the last walk: the program's walk skips every copy.
    for (int repetition = 0; repetition < walkRepetitions; ++repetition) {
        if (repetition % 2) {
            walkAtRest.push_back(timedWalk(checked, copyChecked));
            walkAtRestUnchecked.push_back(timedWalk(checked, copyUnchecked));
        } else {
            walkAtRestUnchecked.push_back(timedWalk(checked, copyUnchecked));
            walkAtRest.push_back(timedWalk(checked, copyChecked));
        }
    }

    std::printf("bodies=%d", int(checked.bodies.size()));
    printRatio("substep_check", stepChecked, stepUnchecked);
    printRatio("outside_check", stepChecked, stepFiniteOnly);
    printRatio("walk_check", walkChecked, walkUnchecked);
    printRatio("walk_at_rest", walkAtRest, walkAtRestUnchecked);
    // The walk runs once a frame: what its check adds, against the step.
    std::printf(" walk_check_share_of_step=%.5f\n",
                (median(walkChecked) - median(walkUnchecked)) / median(stepUnchecked));
}

} // namespace

int main()
{
    std::printf("# the checks for bodies no longer finite: with against without, side by side\n");
    for (const int bodies : {81, 4000, 16384})
        measure(bodies);
    return 0;
}
