#include "bench/Rebuilds.h"

#include <cstdio>
#include <string>

#include "app/IrrlichtWindow.h"
#include "bench/BareScene.h"
#include "bench/Engine.h"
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
    setEditorText(window, scene.script);
    window.runEditorScript();
    bare.rebuild(scene);
}

bool checkScene(IrrlichtWindow& window, const Scene& scene)
{
    const std::string difference = compareWithScene(window, scene);
    if (!difference.empty()) {
        std::fprintf(stderr, "stackora_bench: the %d-body script did not build its scene: %s\n", scene.bodies,
                     difference.c_str());
        return false;
    }
    return true;
}
