// What the broadphase saves by leaving out the ray-test tree's updates that
// would not change the tree: the step of a window whose broadphase skips
// them against the step of one whose broadphase hands every move to the
// tree, as the library's does, built from the same script and so in the same
// state, bit for bit, frame after frame. Measured side by side in one run on
// the benchmark's scenes of 1,000, 4,000 and 16,384 bodies with the engine's
// null driver, first right after they are built, then once they have
// settled.
// Output: one line per scene and phase, "bodies=N phase=P skip_ratio=R"
// with the 95 % interval of the ratio, the times it is a ratio of, and the
// moves the tree was not handed per body and frame (a frame may hold two
// substeps).

#include <irrlicht.h>

#include <cstdio>
#include <vector>

#include "app/IrrlichtWindow.h"
#include "bench/Measure.h"
#include "bench/Scenes.h"
#include "physics/SceneBroadphase.h"

using namespace irr;

namespace {

constexpr u32 oneSubstepMs = 17;
constexpr int frames = 90;

SceneBroadphase& sweepOf(IrrlichtWindow& window)
{
    return dynamic_cast<SceneBroadphase&>(*window.world->getBroadphase());
}

double timedStep(IrrlichtWindow& window)
{
    const double start = now();
    window.world->stepSimulation(oneSubstepMs * 0.001f, 60, 1.0f / 60.0f);
    return now() - start;
}

void measure(int bodies)
{
    const Scene scene = makeScene(bodies);
    IrrlichtWindow skipping(video::EDT_NULL), library(video::EDT_NULL);
    sweepOf(library).allowRayTreeSkip(false);
    for (IrrlichtWindow* window : {&skipping, &library}) {
        window->scriptEditor->setText(core::stringw(scene.script.c_str()).c_str());
        window->runEditorScript();
    }
    for (const char* phase : {"built", "settled"}) {
        if (phase[0] == 's')
            for (int frame = 0; frame < 240; ++frame) {
                skipping.world->stepSimulation(oneSubstepMs * 0.001f, 60, 1.0f / 60.0f);
                library.world->stepSimulation(oneSubstepMs * 0.001f, 60, 1.0f / 60.0f);
            }
        const long long skipsBefore = sweepOf(skipping).rayTreeSkips();
        std::vector<double> stepSkipping, stepLibrary;
        for (int frame = 0; frame < frames; ++frame) {
            // Which goes first alternates, so that neither always finds the
            // caches warmed by the other.
            if (frame % 2) {
                stepSkipping.push_back(timedStep(skipping));
                stepLibrary.push_back(timedStep(library));
            } else {
                stepLibrary.push_back(timedStep(library));
                stepSkipping.push_back(timedStep(skipping));
            }
        }
        const auto interval = medianRatioInterval(stepSkipping, stepLibrary);
        const double moves = double(frames) * skipping.world->getNumCollisionObjects();
        std::printf("bodies=%d phase=%s skip_ratio=%.4f skip_interval=%.4f-%.4f step_ms=%.3f library_step_ms=%.3f "
                    "skips_per_body_frame=%.3f\n",
                    int(skipping.bodies.size()), phase, medianRatio(stepSkipping, stepLibrary), interval.first,
                    interval.second, median(stepSkipping) * 1000, median(stepLibrary) * 1000,
                    double(sweepOf(skipping).rayTreeSkips() - skipsBefore) / moves);
    }
}

} // namespace

int main()
{
    std::printf("# the ray-test tree's updates that would change nothing: left out against handed on, side by side\n");
    for (const int bodies : {1000, 4000, 16384})
        measure(bodies);
    return 0;
}
