/*
 * Times how long each side takes to build a scene, to clear it and to rebuild it after its bodies
 * have moved, and adds one entry per side to the samples on each call. The timed calls sit in
 * small functions of their own; setting the editor's text and bringing both sides to a common
 * scene happen outside the clock. The parity of the repetition's number decides which side goes
 * first.
 */
#include "bench/Rebuilds.h"

#include <cstdio>
#include <string>

#include "app/IrrlichtWindow.h"
#include "bench/BareScene.h"
#include "bench/Engine.h"
#include "bench/Frames.h"
#include "bench/Measure.h"

namespace {

// Not inlined, so that a profiler can single out what they time.
[[gnu::noinline]] double timeBareRebuild(BareScene& bare, const Scene& scene)
{
    const double start = now();
    bare.rebuild(scene);
    return now() - start;
}

[[gnu::noinline]] double timeReset(IrrlichtWindow& window)
{
    const double start = now();
    window.resetScene();
    return now() - start;
}

[[gnu::noinline]] double timeBareReset(BareScene& bare)
{
    const double start = now();
    bare.reset();
    return now() - start;
}

} // namespace

void timeRebuilds(IrrlichtWindow& window, BareScene& bare, const Scene& scene, int repetition,
                  RebuildSamples& samples)
{
    setEditorText(window, scene.script);
    // The side that goes first alternates with the repetition, so a cost or gain from running
    // second falls on both alike.
    if (repetition % 2 == 0) {
        samples.rebuild.push_back(timeScriptRun(window));
        samples.bareRebuild.push_back(timeBareRebuild(bare, scene));
    } else {
        samples.bareRebuild.push_back(timeBareRebuild(bare, scene));
        samples.rebuild.push_back(timeScriptRun(window));
    }
}

void timeResets(IrrlichtWindow& window, BareScene& bare, const Scene& scene, int repetition,
                RebuildSamples& samples)
{
    if (repetition % 2 == 0) {
        samples.reset.push_back(timeReset(window));
        samples.bareReset.push_back(timeBareReset(bare));
    } else {
        samples.bareReset.push_back(timeBareReset(bare));
        samples.reset.push_back(timeReset(window));
    }
    // Both sides have been reset by now; this untimed rebuild gives the next reset a scene to
    // clear.
    setEditorText(window, scene.script);
    window.runEditorScript();
    bare.rebuild(scene);
}

namespace {

// Whether both worlds' bodies stand exactly alike, to the last bit.
bool sameMotion(IrrlichtWindow& window, const BareScene& bare)
{
    // The sizes must match before index may run along the other list.
    if (window.bodies.size() != bare.bodies.size())
        return false;
    std::size_t index = 0;
    // NaN equals nothing, itself included, so a transform holding one counts as different.
    for (btRigidBody* body : window.bodies)
        if (!(body->getWorldTransform() == bare.bodies[index++]->getWorldTransform()))
            return false;
    return true;
}

} // namespace

void timeHeapRebuilds(IrrlichtWindow& window, BareScene& bare, const Scene& heap, int frames, int repetition,
                      RebuildSamples& samples)
{
    setEditorText(window, heap.script);
    window.runEditorScript();
    bare.rebuild(heap);
    for (int frame = 0; frame < frames; ++frame) {
        // The same frameMs for both keeps the two heaps alike, so that the timed rebuilds replace
        // equal scenes.
        window.stepPhysics(frameMs);
        bare.step(frameMs);
    }
    // The flag stays set once any repetition has diverged.
    samples.heapDiverged |= !sameMotion(window, bare);
    if (repetition % 2 == 0) {
        samples.heapRebuild.push_back(timeScriptRun(window));
        samples.bareHeapRebuild.push_back(timeBareRebuild(bare, heap));
    } else {
        samples.bareHeapRebuild.push_back(timeBareRebuild(bare, heap));
        samples.heapRebuild.push_back(timeScriptRun(window));
    }
}

bool checkScene(IrrlichtWindow& window, const Scene& scene)
{
    // An empty text means that the window holds the scene as described.
    const std::string difference = compareWithScene(window, scene);
    if (!difference.empty()) {
        std::fprintf(stderr, "stackora_bench: the %d-body script did not build its scene: %s\n", scene.bodies,
                     difference.c_str());
        return false;
    }
    return true;
}
