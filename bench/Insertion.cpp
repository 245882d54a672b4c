// What a script's batched insertion costs against the library's own, one
// body at a time, on scenes where the batch's search for the proxies a new
// one meets is at its worst: bodies nested at one point, coincident boxes,
// and for comparison the regular scenes the batch is made for. Each scene
// runs batched and unbatched alternately in one process, on the null
// driver; the figure is the median of the paired ratios. Both worlds are
// compared after each run, so a scene that differs is reported, not timed.
//
// Output: one line per scene, "scene=NAME bodies=N batched_s=A library_s=B
// ratio=A/B declined=D outgrown=O", where D batches went the library's way
// at their end and O gave up midway.

#include <irrlicht.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/IrrlichtWindow.h"
#include "bench/Measure.h"
#include "physics/SceneBroadphase.h"
#include "../tests/support/WorldSnapshot.h"

using namespace irr;

namespace {

struct InsertionScene
{
    const char* name;
    std::string script;
};

const char* const header = "o = Stackora(IrrWindow)\no:resetScene()\n";

std::vector<InsertionScene> scenes()
{
    return {
        {"static-balls-one-point-32-radii",
         std::string(header) + "for i = 0, 16383 do o:addSphere(0, 0, 0, 1 + (i % 32) * 0.1, 0) end\n"},
        {"static-two-shapes-one-point",
         std::string(header)
             + "for i = 0, 16383 do if i % 2 == 0 then o:addSphere(0, 0, 0, 1, 0)"
               " else o:addCube(0, 0, 0, 2, 2, 2, 0) end end\n"},
        {"static-boxes-one-point-32-sizes",
         std::string(header) + "for i = 0, 16383 do local s = 1 + (i % 32) * 0.1 o:addCube(0, 0, 0, s, s, s, 0) end\n"},
        {"static-boxes-nested-growing",
         std::string(header) + "for i = 0, 16383 do local s = 1 + i * 0.01 o:addCube(0, 0, 0, s, 1, s, 0) end\n"},
        {"static-slabs-crossing",
         std::string(header)
             + "for i = 0, 16383 do if i % 2 == 0 then o:addCube(0, i * 0.001, 0, 400, 0.5, 1, 0)"
               " else o:addCube(0, i * 0.001, 0, 1, 0.5, 400, 0) end end\n"},
        {"moving-boxes-one-point", std::string(header) + "for i = 1, 770 do o:addCube(0, 0, 0, 1, 1, 1, 1) end\n"},
        {"grid-16384", std::string(header) + R"(
o:addCube(0, 0, 0, 400, 1, 400, 0)
for k = 1, 16383 do
  local x = k % 128
  local z = (k - x) / 128
  o:addCube(x * 3 - 190, 1.5 + (k % 3) * 0.01, z * 3 - 190, 2, 2, 2, 1)
end
)"},
        {"heap-4000", std::string(header) + R"(
seed = 4711
function random() seed = seed * 16807 % 2147483647 return seed / 2147483647 end
o:addCube(0, 0, 0, 60, 1, 60, 0)
for i = 1, 4000 do
  o:addCube(random() * 30 - 15, 1 + random() * 60, random() * 30 - 15, 1, 1, 1, 1)
end
)"},
    };
}

SceneBroadphase& sweepOf(IrrlichtWindow& window)
{
    return dynamic_cast<SceneBroadphase&>(*window.world->getBroadphase());
}

double timeRun(IrrlichtWindow& window, const std::string& script)
{
    window.resetScene();
    window.scriptEditor->setText(core::stringw(script.c_str()).c_str());
    const double start = now();
    window.runEditorScript();
    // Reading the pair cache applies whatever is pending.
    window.world->getBroadphase()->getOverlappingPairCache();
    return now() - start;
}

} // namespace

int main(int argc, char** argv)
{
    int repetitions = 3;
    const char* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--repetitions") && i + 1 < argc)
            repetitions = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--scene") && i + 1 < argc)
            only = argv[++i];
        else {
            std::fprintf(stderr, "usage: stackora_bench_insertion [--repetitions R] [--scene NAME]\n");
            return 2;
        }
    }
    IrrlichtWindow batched(video::EDT_NULL), library(video::EDT_NULL);
    if (!batched.isReady() || !library.isReady())
        return 1;
    batched.device->getLogger()->setLogLevel(ELL_NONE);
    library.device->getLogger()->setLogLevel(ELL_NONE);
    sweepOf(library).allowBatches(false);
    batched.scriptLimits.timeLimit = library.scriptLimits.timeLimit = std::chrono::minutes(30);
    int status = 0;
    for (const InsertionScene& scene : scenes()) {
        if (only && std::strcmp(only, scene.name))
            continue;
        std::vector<double> batchedTimes, libraryTimes;
        const int declinedBefore = sweepOf(batched).batchesDeclined();
        const int outgrownBefore = sweepOf(batched).batchesOutgrown();
        for (int repetition = 0; repetition < repetitions; ++repetition) {
            if (repetition % 2 == 0) {
                batchedTimes.push_back(timeRun(batched, scene.script));
                libraryTimes.push_back(timeRun(library, scene.script));
            } else {
                libraryTimes.push_back(timeRun(library, scene.script));
                batchedTimes.push_back(timeRun(batched, scene.script));
            }
            const std::string differs = difference(snapshot(*batched.world), snapshot(*library.world));
            if (!differs.empty()) {
                std::printf("# scene=%s: the worlds differ: %s\n", scene.name, differs.c_str());
                status = 1;
            }
        }
        std::printf("scene=%s bodies=%d batched_s=%.4f library_s=%.4f ratio=%.3f declined=%d outgrown=%d\n", scene.name,
                    batched.world->getNumCollisionObjects(), median(batchedTimes), median(libraryTimes),
                    medianRatio(batchedTimes, libraryTimes), sweepOf(batched).batchesDeclined() - declinedBefore, sweepOf(batched).batchesOutgrown() - outgrownBefore);
        std::fflush(stdout);
    }
    return status;
}
