/*
 * Measures how much resident memory repeated rebuilds cost. memoryInFreshProcesses starts this
 * program once for each kind with --memory and parses the printed lines into a map by number of
 * bodies. measureMemoryHere does the rebuilds and prints those lines, so its format and the
 * parser's must stay the same.
 */
#include "bench/Memory.h"

#include <cstdio>
#include <vector>

#include "app/IrrlichtWindow.h"
#include "bench/BareScene.h"
#include "bench/Engine.h"
#include "bench/FreshProcess.h"
#include "bench/Frames.h"
#include "bench/Measure.h"
#include "bench/Scenes.h"

using namespace irr;

namespace {

constexpr int builtinBodies = 81;

// Resident size after the first of `rebuilds` rebuilds and after the last,
// each followed by one frame, as F5 in the running program.
template <typename Rebuild, typename Frame>
std::pair<double, double> residentAfterRebuilds(int rebuilds, Rebuild rebuild, Frame frame)
{
    double first = 0;
    for (int i = 0; i < rebuilds; ++i) {
        rebuild();
        frame();
        // The first rebuild sets the base, so growth over the later ones shows as last minus
        // first: 50 MB and 53 MB mean that the remaining rebuilds added 3 MB.
        if (i == 0)
            first = residentBytes();
    }
    return {first, residentBytes()};
}

// The figures of one kind from a process of its own: it starts from a heap
// that no earlier scene has grown.
std::map<int, std::pair<double, double>> memoryInFreshProcess(const std::string& kind)
{
    std::map<int, std::pair<double, double>> figures;
    for (const std::string& line : linesOfFreshProcess({"--memory", kind}, "memory ")) {
        int bodies = 0;
        double first = 0, last = 0;
        // A line without all three numbers is left out.
        if (std::sscanf(line.c_str(), "memory %d %lf %lf", &bodies, &first, &last) == 3)
            figures[bodies] = {first, last};
    }
    return figures;
}

} // namespace

int measureMemoryHere(const std::string& kind)
{
    IrrlichtWindow window;
    if (!window.isReady())
        return noWindow();
    window.device->getLogger()->setLogLevel(ELL_NONE);
    const Scene builtin = makeScene(builtinBodies);
    const Scene mid = makeScene(memoryBodies);
    // Both scenes run in one process in this order, so the figures of the larger one include
    // whatever the built-in scene left on the heap.
    std::vector<std::pair<const Scene*, int>> runs = {{&builtin, memoryBuiltinRebuilds}, {&mid, memoryRebuilds}};

    if (kind == "bare") {
        scene::ISceneManager* sceneManager = window.sceneManager->createNewSceneManager(false);
        {
            // The inner block destroys bare while the scene manager it was given still exists;
            // only then is the manager dropped.
            BareScene bare(window.device, sceneManager, window.statusText);
            for (const auto& [scene, rebuilds] : runs) {
                const auto resident = residentAfterRebuilds(
                    rebuilds, [&] { bare.rebuild(*scene); }, [&] { bareFrame(bare); });
                std::printf("memory %d %.0f %.0f\n", scene->bodies, resident.first, resident.second);
                std::fflush(stdout);
            }
        }
        sceneManager->drop();
        return 0;
    }
    if (kind != "program" && kind != "program-null")
        return 2;
    const Engine opengl = engineOf(window);
    // For "program" both sets are the same, so useEngine changes nothing and no second device is
    // dropped at the end.
    const Engine null = kind == "program-null" ? makeNullEngine() : opengl;
    if (!null.device)
        return 1;
    useEngine(window, null);
    for (const auto& [scene, rebuilds] : runs) {
        setEditorText(window, scene->script);
        const auto resident = residentAfterRebuilds(
            rebuilds, [&] { window.runEditorScript(); }, [&] { programFrame(window); });
        std::printf("memory %d %.0f %.0f\n", scene->bodies, resident.first, resident.second);
        std::fflush(stdout);
    }
    useEngine(window, opengl);
    // The bodies' nodes belong to the null device's scene: empty the world
    // before that device goes.
    window.resetScene();
    if (null.device != opengl.device)
        null.device->drop();
    return 0;
}

std::map<int, Memory> memoryInFreshProcesses()
{
    std::map<int, Memory> memory;
    // operator[] makes a missing entry, so a scene reported by only some kinds keeps zeros for the
    // others.
    for (auto& [bodies, figures] : memoryInFreshProcess("program"))
        memory[bodies].program = figures;
    for (auto& [bodies, figures] : memoryInFreshProcess("program-null"))
        memory[bodies].programNull = figures;
    for (auto& [bodies, figures] : memoryInFreshProcess("bare"))
        memory[bodies].bare = figures;
    return memory;
}
