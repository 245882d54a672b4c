// What the program's own code costs next to the libraries it drives.
//
// For scenes of 81 (the built-in script), 1,000, 4,000 and 16,384 bodies,
// built through the script API, it measures side by side in one run:
// - frames: the window's frame (physics step, node copy, status text,
//   drawing, each timed) against a direct implementation of the same
//   program on the bare libraries, whose nodes follow their bodies the same
//   way, in the same OpenGL window, and again with the engine's null driver;
// - rebuilds: F5 of the scene's script against the same removals and
//   insertions done straight on the libraries, and the scene reset alone
//   against the bare libraries taking the bodies out one by one;
// - creation: the script creating the bodies against direct calls of the
//   window's addCube and addSphere;
// - memory: resident size after 100 rebuilds of the built-in scene and 10 of
//   the 4,000-body scene, against after the first.
// Memory and creation are measured in fresh processes of their own (this
// program run again), so that no earlier scene has shaped the heap.
// Program and baseline are measured alternately, frame by frame, from the
// same freshly built state and with the same fixed frame time; every figure
// is a median of the repeated measurements, ratios the median of the paired
// ratios, so that they hold on a noisy machine.
// Output: one line per scene, "bodies=N frame_ratio=R" and more name=value
// pairs; lines starting with '#' are remarks.

// The parts: Frames, Rebuilds, Creation, Memory and Report, each in its own
// file; this one plans the runs and puts them together.

#include <irrlicht.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/IrrlichtWindow.h"
#include "bench/BareScene.h"
#include "bench/Creation.h"
#include "bench/Engine.h"
#include "bench/Frames.h"
#include "bench/Memory.h"
#include "bench/Rebuilds.h"
#include "bench/Report.h"
#include "bench/Scenes.h"
#include "core/Limits.h"

using namespace irr;

namespace {

constexpr int builtinBodies = 81;
constexpr int heapFrames = 30;

struct Plan
{
    int bodies;
    int repetitions;         // of the frames in the OpenGL window
    int nullRepetitions;     // of the frames with the null driver
    int creationRepetitions; // of the script's creation against direct calls
    int frames;              // per repetition and side
};

// In the OpenGL window: every repetition rebuilds both scenes, runs the
// frames, then resets both.
bool measureInWindow(IrrlichtWindow& window, BareScene& bare, const Scene& scene, const Plan& plan, Result& result)
{
    for (int repetition = 0; repetition < plan.repetitions; ++repetition) {
        timeRebuilds(window, bare, scene, repetition, result.rebuilds);
        if (repetition == 0 && !checkScene(window, scene))
            return false;
        measureFrames(window, bare, plan.frames, result.frames);
        timeResets(window, bare, scene, repetition, result.rebuilds);
    }
    return true;
}

// With the null driver: frames only, each repetition after a fresh rebuild
// of both (timed too: building costs the same on either driver).
void measureWithNullDriver(IrrlichtWindow& window, BareScene& bare, const Engine& null,
                           scene::ISceneManager* bareSceneManager, const Scene& scene, const Plan& plan,
                           Result& result)
{
    const Engine opengl = engineOf(window);
    IrrlichtDevice* bareDevice = bare.device;
    scene::ISceneManager* bareOpenGLScene = bare.sceneManager;
    useEngine(window, null);
    bare.useDevice(null.device, bareSceneManager, null.statusText);
    for (int repetition = 0; repetition < plan.nullRepetitions; ++repetition) {
        timeRebuilds(window, bare, scene, repetition, result.rebuilds);
        measureFrames(window, bare, plan.frames, result.nullFrames);
    }
    useEngine(window, opengl);
    bare.useDevice(bareDevice, bareOpenGLScene, opengl.statusText);
}

void usage()
{
    std::fprintf(stderr,
                 "usage: stackora_bench [--quick] [--verbose] [--bodies N]... [--repetitions R] [--frames F]\n"
                 "       stackora_bench --script N\n"
                 "  --quick          fewer repetitions, for a first look\n"
                 "  --verbose        the spread of every figure on standard error\n"
                 "  --bodies N       only the scene of N bodies (may repeat); no memory figures\n"
                 "  --repetitions R  R repetitions of every measurement\n"
                 "  --frames F       F frames per repetition and side\n"
                 "  --script N       print the Lua script of the scene of N bodies, run nothing\n");
}

} // namespace

int main(int argc, char** argv)
{
    // Repetitions of the frames in the window and with the null driver, each
    // after a fresh rebuild, and of the creation; frames per repetition.
    std::vector<Plan> plans = {
        {builtinBodies, 15, 15, 31, 24},
        {1000, 9, 9, 15, 16},
        {4000, 7, 5, 5, 24},
        // At least 150 pairs: single frames of the largest scene scatter by
        // a fifth either way, and the median needs that many to hold to 1 %.
        {maxBodies, 5, 2, 2, 30},
    };
    std::vector<int> only;
    bool quick = false, verbose = false;
    int repetitions = 0, frameCount = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--memory") == 0 && i + 1 < argc) {
            return measureMemoryHere(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--creation") == 0 && i + 1 < argc) {
            return measureCreationHere(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
            const int bodies = std::atoi(argv[i + 1]);
            if (bodies < 6 || bodies > maxBodies)
                return 2;
            std::fputs(makeScene(bodies).script.c_str(), stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--verbose") == 0) {
            verbose = true;
        } else if (std::strcmp(argv[i], "--repetitions") == 0 && i + 1 < argc) {
            repetitions = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frameCount = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--bodies") == 0 && i + 1 < argc) {
            only.push_back(std::atoi(argv[++i]));
        } else {
            usage();
            return 2;
        }
    }
    if (!only.empty()) {
        std::vector<Plan> chosen;
        for (int bodies : only) {
            if (bodies < 6 || bodies > maxBodies) {
                std::fprintf(stderr, "stackora_bench: a scene holds 6 to %d bodies\n", maxBodies);
                return 2;
            }
            Plan plan{bodies, 5, 5, 5, 8};
            for (const Plan& known : plans)
                if (known.bodies == bodies)
                    plan = known;
            chosen.push_back(plan);
        }
        plans = chosen;
    }
    for (Plan& plan : plans) {
        if (quick) {
            plan.repetitions = std::min(plan.repetitions, std::max(2, plan.repetitions / 3));
            plan.nullRepetitions = std::min(plan.nullRepetitions, std::max(2, plan.nullRepetitions / 3));
            plan.creationRepetitions = std::min(plan.creationRepetitions, std::max(2, plan.creationRepetitions / 3));
        }
        if (repetitions > 0)
            plan.repetitions = plan.nullRepetitions = plan.creationRepetitions = repetitions;
        if (frameCount > 0)
            plan.frames = frameCount;
    }

    // Memory first, each kind in fresh processes of its own.
    std::map<int, Memory> memory;
    if (only.empty()) {
        std::fprintf(stderr, "# memory: %d rebuilds of %d bodies, %d of %d\n", memoryBuiltinRebuilds, builtinBodies,
                     memoryRebuilds, memoryBodies);
        memory = memoryInFreshProcesses();
    }

    IrrlichtWindow window;
    if (!window.isReady())
        return noWindow();
    window.device->getLogger()->setLogLevel(ELL_NONE);
    // Both sides must do the same physics in every frame. A frame of the
    // largest scene costs more than the frame loop's wall-time bound, which
    // would drop its occasional second substep and run the program's world
    // in slow motion beside the bare one: lifted here, as for any machine
    // fast enough.
    window.substepBudget = SubstepBudget(std::chrono::hours(1));
    const Engine null = makeNullEngine();
    if (!null.device) {
        std::fprintf(stderr, "stackora_bench: cannot create a device with the null driver\n");
        return 1;
    }

    const Scene builtin = makeScene(builtinBodies);
    std::vector<Result> results;
    scene::ISceneManager* bareOpenGLScene = window.sceneManager->createNewSceneManager(false);
    scene::ISceneManager* bareNullScene = null.sceneManager->createNewSceneManager(false);
    bool ok = true;
    {
        BareScene bare(window.device, bareOpenGLScene, window.statusText);
        // The window's constructor built the start scene; so does the bare
        // one, and from here on both worlds go through the same rebuilds and
        // steps, so that they stay alike to the last bit.
        bare.rebuild(builtin);
        for (const Plan& plan : plans) {
            std::fprintf(stderr, "# frames: %d bodies\n", plan.bodies);
            const Scene scene = makeScene(plan.bodies);
            Result result;
            result.bodies = plan.bodies;
            if (memory.count(plan.bodies)) {
                result.memory = memory[plan.bodies];
                result.hasMemory = true;
            }
            if (!measureInWindow(window, bare, scene, plan, result)) {
                ok = false;
                break;
            }
            if (plan.bodies == maxBodies) {
                // F5 of the largest scene once more, over a heap that has
                // been settling for half a second, full of pairs.
                std::fprintf(stderr, "# rebuilds: a settling heap of %d bodies\n", plan.bodies);
                const Scene heap = makeHeapScene(plan.bodies);
                for (int repetition = 0; repetition < plan.repetitions; ++repetition)
                    timeHeapRebuilds(window, bare, heap, heapFrames, repetition, result.rebuilds);
            }
            results.push_back(result);
        }
        // With the null driver after every scene's frames in the window:
        // once the window had been pointed at the null device and back, the
        // program's drawing in the window came out some 3 % slower than the
        // direct implementation's for the rest of the run, with the same
        // pixels. A user's window never changes devices.
        for (std::size_t i = 0; ok && i < results.size(); ++i) {
            std::fprintf(stderr, "# frames with the null driver: %d bodies\n", plans[i].bodies);
            measureWithNullDriver(window, bare, null, bareNullScene, makeScene(plans[i].bodies), plans[i], results[i]);
        }
    }
    bareOpenGLScene->drop();
    bareNullScene->drop();

    std::string creations;
    for (std::size_t i = 0; i < results.size(); ++i)
        creations += (i ? "," : "") + std::to_string(plans[i].bodies) + ":" + std::to_string(plans[i].creationRepetitions);
    std::fprintf(stderr, "# creation\n");
    std::map<int, CreationSamples> creation = creationInFreshProcess(creations);
    for (Result& result : results)
        result.creation = creation[result.bodies];

    std::printf("# renderer: %s, %ls\n", rendererName(), window.driver->getName());
    std::printf("# frames of %u ms of simulated time; every figure a median of repeated measurements; times in ms\n",
                frameMs);
    std::fflush(stdout);
    for (const Result& result : results)
        printResult(result, verbose);
    // The window's bodies may still have nodes in the null device's scene.
    window.resetScene();
    null.device->drop();
    return ok ? 0 : 1;
}
