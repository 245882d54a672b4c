// What the program's own code costs next to the libraries it drives.
//
// For scenes of 81 (the built-in script), 1,000, 4,000 and 16,384 bodies,
// built through the script API, it measures side by side in one run:
// - frames: the window's frame (physics step with node sync, status text,
//   drawing) against a bare scene of the same bodies and nodes that only
//   steps the physics library and draws with the engine, in the same OpenGL
//   window, and again with the engine's null driver;
// - rebuilds: F5 of the scene's script against the same removals and
//   insertions done straight on the libraries;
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

#include <irrlicht.h>
#include <btBulletDynamicsCommon.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "app/IrrlichtWindow.h"
#include "bench/BareScene.h"
#include "bench/Measure.h"
#include "bench/Scenes.h"
#include "scene/SceneLimits.h"

using namespace irr;

namespace {

// Every frame on both sides advances the world by this much, whatever the
// wall clock says: one fixed physics step of 1/60 s per frame.
constexpr u32 frameMs = 17;

constexpr int builtinBodies = 81;
constexpr int memoryBodies = 4000;
constexpr int builtinRebuilds = 100;
constexpr int memoryRebuilds = 10;

struct Plan
{
    int bodies;
    int repetitions;         // of the frames in the OpenGL window
    int nullRepetitions;     // of the frames with the null driver
    int creationRepetitions; // of the script's creation against direct calls
    int frames;              // per repetition and side
};

struct FrameTimes
{
    double whole = 0, step = 0, status = 0, draw = 0;
    double processor = 0; // of the whole frame, over all threads
};

void setEditorText(IrrlichtWindow& window, const std::string& text)
{
    window.scriptEditor->setText(core::stringw(text.c_str()).c_str());
}

// One pass of the window's frame loop, with the elapsed time fixed.
FrameTimes programFrame(IrrlichtWindow& window)
{
    const u32 elapsed = frameMs;
    const double startProcessor = processorTime();
    const double start = now();
    window.device->run();
    const double ran = now();
    window.stepPhysics(elapsed);
    const double stepped = now();
    window.driver->beginScene(true, true, video::SColor(0, 200, 200, 200), video::SExposedVideoData(), nullptr);
    const double begun = now();
    window.updateStatusText();
    const double texted = now();
    window.sceneManager->drawAll();
    window.gui->drawAll();
    window.driver->endScene();
    const double ended = now();
    const double endProcessor = processorTime();

    FrameTimes times;
    times.processor = endProcessor - startProcessor;
    times.whole = ended - start;
    times.step = stepped - ran;
    times.status = texted - begun;
    times.draw = (begun - stepped) + (ended - texted);
    return times;
}

// The same frame on the bare libraries: step and draw, nothing in between.
FrameTimes bareFrame(BareScene& bare)
{
    const double startProcessor = processorTime();
    const double start = now();
    bare.device->run();
    const double ran = now();
    bare.step(frameMs);
    const double stepped = now();
    bare.beginScene();
    const double begun = now();
    const double texted = now();
    bare.draw();
    const double ended = now();
    const double endProcessor = processorTime();

    FrameTimes times;
    times.processor = endProcessor - startProcessor;
    times.whole = ended - start;
    times.step = stepped - ran;
    times.status = texted - begun;
    times.draw = (begun - stepped) + (ended - texted);
    return times;
}

// How far apart the two worlds' bodies are; 0 when both simulations ran
// exactly alike, which shows that the baseline holds the program's scene.
double worldDeviation(IrrlichtWindow& window, const BareScene& bare)
{
    if (window.bodies.size() != bare.bodies.size())
        return std::numeric_limits<double>::infinity();
    double deviation = 0;
    std::size_t index = 0;
    for (btRigidBody* body : window.bodies) {
        const btTransform& a = body->getWorldTransform();
        const btTransform& b = bare.bodies[index++]->getWorldTransform();
        deviation = std::max(deviation, double((a.getOrigin() - b.getOrigin()).length()));
        deviation = std::max(deviation, double((a.getRotation() - b.getRotation()).length()));
    }
    return deviation;
}

// One entry per frame and side; entry i of the program and of the baseline
// ran side by side, in the same state of the same scene.
struct FrameSamples
{
    std::vector<double> program, bare, programProcessor, bareProcessor;
    std::vector<double> programStep, bareStep, programDraw, bareDraw, status;
    // After each pair of frames: the window's stepPhysics and the bare step
    // with no time elapsed, when the step does next to nothing and what is
    // left of the window's is the node sync.
    std::vector<double> programIdleStep, bareIdleStep;
    double deviation = 0;
};

struct BuildSamples
{
    std::vector<double> rebuild, bareRebuild, scriptCreation, directCreation;
};

// `frames` frames of each side, alternating which goes first, from the state
// both were just rebuilt to.
void measureFrames(IrrlichtWindow& window, BareScene& bare, int frames, FrameSamples& samples)
{
    for (int frame = 0; frame < frames; ++frame) {
        FrameTimes program, baseline;
        if (frame % 2 == 0) {
            program = programFrame(window);
            baseline = bareFrame(bare);
        } else {
            baseline = bareFrame(bare);
            program = programFrame(window);
        }
        samples.program.push_back(program.whole);
        samples.bare.push_back(baseline.whole);
        samples.programProcessor.push_back(program.processor);
        samples.bareProcessor.push_back(baseline.processor);
        samples.programStep.push_back(program.step);
        samples.bareStep.push_back(baseline.step);
        samples.programDraw.push_back(program.draw);
        samples.bareDraw.push_back(baseline.draw);
        samples.status.push_back(program.status);

        const u32 noTime = 0;
        for (int side = 0; side < 2; ++side) {
            const double start = now();
            if ((side == 0) == (frame % 2 == 0)) {
                window.stepPhysics(noTime);
                samples.programIdleStep.push_back(now() - start);
            } else {
                bare.step(noTime);
                samples.bareIdleStep.push_back(now() - start);
            }
        }
    }
    samples.deviation = std::max(samples.deviation, worldDeviation(window, bare));
}

// Not inlined, so that a profiler can single out what they time.
[[gnu::noinline]] double timeScriptRun(IrrlichtWindow& window)
{
    const double start = now();
    window.runEditorScript();
    return now() - start;
}

[[gnu::noinline]] double timeDirectCreation(IrrlichtWindow& window, const Scene& scene,
                                            const std::vector<core::stringw>& textures)
{
    const double start = now();
    for (std::size_t i = 0; i < scene.bodyList.size(); ++i) {
        const SceneBody& wanted = scene.bodyList[i];
        if (wanted.sphere)
            window.addSphere(wanted.position, wanted.radius, wanted.mass, textures[i]);
        else
            window.addCube(wanted.position, wanted.size, wanted.mass, textures[i]);
    }
    return now() - start;
}

[[gnu::noinline]] double timeBareRebuild(BareScene& bare, const Scene& scene)
{
    const double start = now();
    bare.rebuild(scene);
    return now() - start;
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

// One F5 of the script against the bare rebuild, in alternating order: both
// scenes are then freshly built, the same way.
void timeRebuilds(IrrlichtWindow& window, BareScene& bare, const Scene& scene, int repetition,
                  BuildSamples& builds)
{
    setEditorText(window, scene.script);
    if (repetition % 2 == 0) {
        builds.rebuild.push_back(timeScriptRun(window));
        builds.bareRebuild.push_back(timeBareRebuild(bare, scene));
    } else {
        builds.bareRebuild.push_back(timeBareRebuild(bare, scene));
        builds.rebuild.push_back(timeScriptRun(window));
    }
}

// In the OpenGL window: every repetition rebuilds both scenes, then runs
// the frames.
bool measureInWindow(IrrlichtWindow& window, BareScene& bare, const Scene& scene, const Plan& plan,
                     BuildSamples& builds, FrameSamples& frames)
{
    for (int repetition = 0; repetition < plan.repetitions; ++repetition) {
        timeRebuilds(window, bare, scene, repetition, builds);
        if (repetition == 0 && !checkScene(window, scene))
            return false;
        measureFrames(window, bare, plan.frames, frames);
    }
    return true;
}

// The script's creation against direct calls of the window's operations,
// each on an empty scene.
void measureCreation(IrrlichtWindow& window, const Scene& scene, int repetitions, BuildSamples& builds)
{
    std::vector<core::stringw> textures;
    for (const SceneBody& wanted : scene.bodyList)
        textures.emplace_back(wanted.texture);
    setEditorText(window, scene.creationScript);
    auto scripted = [&] {
        window.resetScene();
        builds.scriptCreation.push_back(timeScriptRun(window));
    };
    auto direct = [&] {
        window.resetScene();
        builds.directCreation.push_back(timeDirectCreation(window, scene, textures));
    };
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        if (repetition % 2 == 0) {
            scripted();
            direct();
        } else {
            direct();
            scripted();
        }
    }
}

// The engine's objects the window draws with; swapped for the null driver's.
struct Engine
{
    IrrlichtDevice* device;
    video::IVideoDriver* driver;
    scene::ISceneManager* sceneManager;
    gui::IGUIEnvironment* gui;
    ITimer* timer;
    gui::IGUIStaticText* statusText;
    gui::IGUIEditBox* scriptEditor;
};

Engine engineOf(const IrrlichtWindow& window)
{
    return {window.device, window.driver, window.sceneManager, window.gui, window.timer, window.statusText,
            window.scriptEditor};
}

void useEngine(IrrlichtWindow& window, const Engine& engine)
{
    window.device = engine.device;
    window.driver = engine.driver;
    window.sceneManager = engine.sceneManager;
    window.gui = engine.gui;
    window.timer = engine.timer;
    window.statusText = engine.statusText;
    window.scriptEditor = engine.scriptEditor;
}

// A device with the null driver, given the window's GUI: font, status panel
// and hidden editor, made as the window makes them.
Engine makeNullEngine()
{
    SIrrlichtCreationParameters params;
    params.DriverType = video::EDT_NULL;
    params.WindowSize = core::dimension2d<u32>(800, 600);
    params.LoggingLevel = ELL_NONE;
    IrrlichtDevice* device = createDeviceEx(params);
    if (!device)
        return {};
    gui::IGUIEnvironment* gui = device->getGUIEnvironment();
    if (gui::IGUIFont* font = gui->getFont("./media/fontcourier.bmp"))
        gui->getSkin()->setFont(font, gui::EGDF_DEFAULT);
    gui::IGUIStaticText* statusText
        = gui->addStaticText(L"FPS: ", core::rect<s32>(10, 10, 150, 60), true, true, nullptr, -1, true);
    gui::IGUIEditBox* editor = gui->addEditBox(L"", core::rect<s32>(0, 100, 800, 600), true, nullptr, -1);
    editor->setVisible(false);
    editor->setMultiLine(true);
    editor->setTextAlignment(gui::EGUIA_UPPERLEFT, gui::EGUIA_UPPERLEFT);
    return {device, device->getVideoDriver(), device->getSceneManager(), gui, device->getTimer(), statusText, editor};
}

// With the null driver: frames only, each repetition after a fresh rebuild
// of both (timed too: building costs the same on either driver).
void measureWithNullDriver(IrrlichtWindow& window, BareScene& bare, const Engine& null,
                           scene::ISceneManager* bareSceneManager, const Scene& scene, const Plan& plan,
                           BuildSamples& builds, FrameSamples& frames)
{
    const Engine opengl = engineOf(window);
    IrrlichtDevice* bareDevice = bare.device;
    scene::ISceneManager* bareOpenGLScene = bare.sceneManager;
    useEngine(window, null);
    bare.useDevice(null.device, bareSceneManager);
    for (int repetition = 0; repetition < plan.nullRepetitions; ++repetition) {
        timeRebuilds(window, bare, scene, repetition, builds);
        measureFrames(window, bare, plan.frames, frames);
    }
    useEngine(window, opengl);
    bare.useDevice(bareDevice, bareOpenGLScene);
}

int noWindow()
{
    std::fprintf(stderr, "stackora_bench: the window did not open; run it with a display"
                         " (tests/with-display.sh starts a private one)\n");
    return 1;
}

// Resident size after the first of `rebuilds` rebuilds and after the last,
// each followed by one frame, as F5 in the running program.
template <typename Rebuild, typename Frame>
std::pair<double, double> residentAfterRebuilds(int rebuilds, Rebuild rebuild, Frame frame)
{
    double first = 0;
    for (int i = 0; i < rebuilds; ++i) {
        rebuild();
        frame();
        if (i == 0)
            first = residentBytes();
    }
    return {first, residentBytes()};
}

// The memory figures of one kind, measured in this process, which must be
// fresh: the program in the OpenGL window ("program"), the program drawing
// with the null driver ("program-null"), or the bare scene in the OpenGL
// window ("bare"). Prints "memory BODIES FIRST LAST" per scene, in bytes.
int measureMemory(const std::string& kind)
{
    IrrlichtWindow window;
    if (!window.isReady())
        return noWindow();
    window.device->getLogger()->setLogLevel(ELL_NONE);
    const Scene builtin = makeScene(builtinBodies);
    const Scene mid = makeScene(memoryBodies);
    std::vector<std::pair<const Scene*, int>> runs = {{&builtin, builtinRebuilds}, {&mid, memoryRebuilds}};

    if (kind == "bare") {
        scene::ISceneManager* sceneManager = window.sceneManager->createNewSceneManager(false);
        {
            BareScene bare(window.device, sceneManager);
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

// Runs this program again with `arguments` and returns the lines of its
// standard output that start with `prefix` (the engine logs there too).
std::vector<std::string> linesOfFreshProcess(const std::vector<std::string>& arguments, const char* prefix)
{
    std::vector<std::string> lines;
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    int channel[2];
    if (length <= 0 || pipe(channel) != 0)
        return lines;
    self[length] = '\0';
    std::vector<char*> argv{self};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        dup2(channel[1], STDOUT_FILENO);
        close(channel[0]);
        close(channel[1]);
        execv(self, argv.data());
        _exit(127);
    }
    close(channel[1]);
    if (child < 0) {
        close(channel[0]);
        return lines;
    }
    if (FILE* input = fdopen(channel[0], "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, input))
            if (std::strncmp(line, prefix, std::strlen(prefix)) == 0)
                lines.emplace_back(line);
        std::fclose(input);
    } else {
        close(channel[0]);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "stackora_bench: the run with %s failed\n", arguments.front().c_str());
    return lines;
}

// The memory figures of one kind, from a process of its own: it starts from
// a heap that no earlier scene has grown.
std::map<int, std::pair<double, double>> memoryInFreshProcess(const std::string& kind)
{
    std::map<int, std::pair<double, double>> figures;
    for (const std::string& line : linesOfFreshProcess({"--memory", kind}, "memory ")) {
        int bodies = 0;
        double first = 0, last = 0;
        if (std::sscanf(line.c_str(), "memory %d %lf %lf", &bodies, &first, &last) == 3)
            figures[bodies] = {first, last};
    }
    return figures;
}

// The creation of each scene, "BODIES:REPETITIONS,...", smallest first, in
// this process, which must be fresh: after larger scenes the heap holds
// enough freed memory to make small ones faster to create. Prints
// "creation BODIES SCRIPT DIRECT" per pair, in seconds.
int measureCreationOnly(const char* list)
{
    IrrlichtWindow window;
    if (!window.isReady())
        return noWindow();
    window.device->getLogger()->setLogLevel(ELL_NONE);
    for (const char* item = list; *item;) {
        int bodies = 0, repetitions = 0, used = 0;
        if (std::sscanf(item, "%d:%d%n", &bodies, &repetitions, &used) != 2)
            return 2;
        item += used;
        if (*item == ',')
            ++item;
        BuildSamples builds;
        measureCreation(window, makeScene(bodies), repetitions, builds);
        for (std::size_t i = 0; i < builds.scriptCreation.size() && i < builds.directCreation.size(); ++i)
            std::printf("creation %d %.9f %.9f\n", bodies, builds.scriptCreation[i], builds.directCreation[i]);
        std::fflush(stdout);
    }
    return 0;
}

struct Memory
{
    std::pair<double, double> program{0, 0}, programNull{0, 0}, bare{0, 0};
};

struct Result
{
    Plan plan;
    BuildSamples builds;
    FrameSamples frames, nullFrames;
    Memory memory;
    bool hasMemory = false;
};

double ms(double seconds) { return seconds * 1000.0; }
double mib(double bytes) { return bytes / 1048576.0; }
double ratio(const std::pair<double, double>& firstAndLast)
{
    return firstAndLast.first > 0 ? firstAndLast.second / firstAndLast.first : 0;
}

// The spread of a series: tenth percentile, median, ninetieth percentile.
void printSpread(const char* name, std::vector<double> values, double scale)
{
    if (values.empty())
        return;
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values[std::size_t(q * double(values.size() - 1) + 0.5)] * scale; };
    std::fprintf(stderr, "  %-22s %9.3f %9.3f %9.3f  (%zu)\n", name, at(0.1), at(0.5), at(0.9), values.size());
}

std::vector<double> pairRatios(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        ratios.push_back(b[i] > 0 ? a[i] / b[i] : 0);
    return ratios;
}

void printResult(const Result& result, bool verbose)
{
    const FrameSamples& frames = result.frames;
    const FrameSamples& nullFrames = result.nullFrames;
    const BuildSamples& builds = result.builds;
    const double baseline = median(frames.bare);
    const double sync = medianDifference(frames.programIdleStep, frames.bareIdleStep);
    const double status = median(frames.status);
    const std::pair<double, double> interval = medianRatioInterval(frames.program, frames.bare);

    std::printf("bodies=%d frame_ratio=%.3f", result.plan.bodies, medianRatio(frames.program, frames.bare));
    std::printf(" frame_ratio_low=%.3f frame_ratio_high=%.3f", interval.first, interval.second);
    std::printf(" frame_cpu_ratio=%.3f", medianRatio(frames.programProcessor, frames.bareProcessor));
    std::printf(" own_share=%.4f", baseline > 0 ? (sync + status) / baseline : 0);
    std::printf(" create_ratio=%.3f", medianRatio(builds.scriptCreation, builds.directCreation));
    std::printf(" rebuild_ratio=%.3f", medianRatio(builds.rebuild, builds.bareRebuild));
    if (result.hasMemory) {
        std::printf(" rss_ratio=%.3f null_rss_ratio=%.3f bare_rss_ratio=%.3f", ratio(result.memory.program),
                    ratio(result.memory.programNull), ratio(result.memory.bare));
    }
    std::printf(" null_frame_ratio=%.3f", medianRatio(nullFrames.program, nullFrames.bare));
    std::printf(" step_ratio=%.3f", medianRatio(frames.programStep, frames.bareStep));
    std::printf(" draw_ratio=%.3f", medianRatio(frames.programDraw, frames.bareDraw));
    std::printf(" null_draw_ratio=%.3f", medianRatio(nullFrames.programDraw, nullFrames.bareDraw));
    std::printf(" frame_ms=%.3f baseline_ms=%.3f", ms(median(frames.program)), ms(baseline));
    std::printf(" frame_cpu_ms=%.3f baseline_cpu_ms=%.3f", ms(median(frames.programProcessor)),
                ms(median(frames.bareProcessor)));
    std::printf(" null_frame_ms=%.3f null_baseline_ms=%.3f", ms(median(nullFrames.program)),
                ms(median(nullFrames.bare)));
    std::printf(" step_ms=%.3f sync_ms=%.3f status_ms=%.4f", ms(median(nullFrames.bareStep)), ms(sync), ms(status));
    std::printf(" draw_ms=%.3f null_draw_ms=%.3f", ms(median(frames.bareDraw)), ms(median(nullFrames.bareDraw)));
    std::printf(" rebuild_ms=%.3f bare_rebuild_ms=%.3f", ms(median(builds.rebuild)), ms(median(builds.bareRebuild)));
    std::printf(" create_ms=%.3f direct_create_ms=%.3f", ms(median(builds.scriptCreation)),
                ms(median(builds.directCreation)));
    if (result.hasMemory) {
        const Memory& memory = result.memory;
        std::printf(" rss_first_mb=%.1f rss_last_mb=%.1f", mib(memory.program.first), mib(memory.program.second));
        std::printf(" null_rss_first_mb=%.1f null_rss_last_mb=%.1f", mib(memory.programNull.first),
                    mib(memory.programNull.second));
        std::printf(" bare_rss_first_mb=%.1f bare_rss_last_mb=%.1f", mib(memory.bare.first), mib(memory.bare.second));
    }
    std::printf(" pairs=%zu null_pairs=%zu deviation=%g\n", frames.program.size(), nullFrames.program.size(),
                std::max(frames.deviation, nullFrames.deviation));
    std::fflush(stdout);

    if (verbose) {
        std::fprintf(stderr, "%d bodies: p10, median, p90 (ms; ratios bare), count\n", result.plan.bodies);
        printSpread("frame", frames.program, 1000);
        printSpread("baseline", frames.bare, 1000);
        printSpread("frame ratio", pairRatios(frames.program, frames.bare), 1);
        printSpread("frame cpu", frames.programProcessor, 1000);
        printSpread("baseline cpu", frames.bareProcessor, 1000);
        printSpread("frame cpu ratio", pairRatios(frames.programProcessor, frames.bareProcessor), 1);
        printSpread("step+sync", frames.programStep, 1000);
        printSpread("bare step", frames.bareStep, 1000);
        printSpread("draw", frames.programDraw, 1000);
        printSpread("bare draw", frames.bareDraw, 1000);
        printSpread("draw ratio", pairRatios(frames.programDraw, frames.bareDraw), 1);
        printSpread("status", frames.status, 1000);
        printSpread("idle step+sync", frames.programIdleStep, 1000);
        printSpread("idle bare step", frames.bareIdleStep, 1000);
        printSpread("null frame", nullFrames.program, 1000);
        printSpread("null baseline", nullFrames.bare, 1000);
        printSpread("null frame ratio", pairRatios(nullFrames.program, nullFrames.bare), 1);
        printSpread("null step+sync", nullFrames.programStep, 1000);
        printSpread("null bare step", nullFrames.bareStep, 1000);
        printSpread("null draw", nullFrames.programDraw, 1000);
        printSpread("null bare draw", nullFrames.bareDraw, 1000);
        printSpread("rebuild", builds.rebuild, 1000);
        printSpread("bare rebuild", builds.bareRebuild, 1000);
        printSpread("rebuild ratio", pairRatios(builds.rebuild, builds.bareRebuild), 1);
        printSpread("script creation", builds.scriptCreation, 1000);
        printSpread("direct creation", builds.directCreation, 1000);
        printSpread("creation ratio", pairRatios(builds.scriptCreation, builds.directCreation), 1);
    }
}

// What renders the OpenGL window, from the GL library the engine loaded.
const char* rendererName()
{
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int glRenderer = 0x1F01;
    auto getString = reinterpret_cast<GetString>(dlsym(RTLD_DEFAULT, "glGetString"));
    const unsigned char* name = getString ? getString(glRenderer) : nullptr;
    return name ? reinterpret_cast<const char*>(name) : "unknown";
}

void usage()
{
    std::fprintf(stderr,
                 "usage: stackora_bench [--quick] [--verbose] [--bodies N]... [--repetitions R] [--frames F]\n"
                 "  --quick          fewer repetitions, for a first look\n"
                 "  --verbose        the spread of every figure on standard error\n"
                 "  --bodies N       only the scene of N bodies (may repeat); no memory figures\n"
                 "  --repetitions R  R repetitions of every measurement\n"
                 "  --frames F       F frames per repetition and side\n");
}

} // namespace

int main(int argc, char** argv)
{
    // Repetitions of the frames in the window and with the null driver, each
    // after a fresh rebuild, and of the creation; frames per repetition.
    std::vector<Plan> plans = {
        {builtinBodies, 15, 15, 31, 24},
        {1000, 9, 9, 15, 16},
        {4000, 5, 5, 5, 24},
        {maxBodies, 3, 2, 2, 16},
    };
    std::vector<int> only;
    bool quick = false, verbose = false;
    int repetitions = 0, frameCount = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--memory") == 0 && i + 1 < argc) {
            return measureMemory(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--creation") == 0 && i + 1 < argc) {
            return measureCreationOnly(argv[i + 1]);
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

    // Memory first, each kind in a fresh process of its own.
    std::map<int, Memory> memory;
    if (only.empty()) {
        std::fprintf(stderr, "# memory: %d rebuilds of %d bodies, %d of %d\n", builtinRebuilds, builtinBodies,
                     memoryRebuilds, memoryBodies);
        for (auto& [bodies, figures] : memoryInFreshProcess("program"))
            memory[bodies].program = figures;
        for (auto& [bodies, figures] : memoryInFreshProcess("program-null"))
            memory[bodies].programNull = figures;
        for (auto& [bodies, figures] : memoryInFreshProcess("bare"))
            memory[bodies].bare = figures;
    }

    IrrlichtWindow window;
    if (!window.isReady())
        return noWindow();
    window.device->getLogger()->setLogLevel(ELL_NONE);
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
        BareScene bare(window.device, bareOpenGLScene);
        // The window's constructor built the start scene; so does the bare
        // one, and from here on both worlds go through the same rebuilds and
        // steps, so that they stay alike to the last bit.
        bare.rebuild(builtin);
        for (const Plan& plan : plans) {
            std::fprintf(stderr, "# frames: %d bodies\n", plan.bodies);
            const Scene scene = makeScene(plan.bodies);
            Result result;
            result.plan = plan;
            if (memory.count(plan.bodies)) {
                result.memory = memory[plan.bodies];
                result.hasMemory = true;
            }
            if (!measureInWindow(window, bare, scene, plan, result.builds, result.frames)) {
                ok = false;
                break;
            }
            measureWithNullDriver(window, bare, null, bareNullScene, scene, plan, result.builds, result.nullFrames);
            results.push_back(result);
        }
    }
    bareOpenGLScene->drop();
    bareNullScene->drop();

    std::string creations;
    for (const Result& result : results)
        creations += (creations.empty() ? "" : ",") + std::to_string(result.plan.bodies) + ":"
                     + std::to_string(result.plan.creationRepetitions);
    std::fprintf(stderr, "# creation\n");
    for (const std::string& line : linesOfFreshProcess({"--creation", creations}, "creation ")) {
        int bodies = 0;
        double scripted = 0, direct = 0;
        if (std::sscanf(line.c_str(), "creation %d %lf %lf", &bodies, &scripted, &direct) != 3)
            continue;
        for (Result& result : results) {
            if (result.plan.bodies == bodies) {
                result.builds.scriptCreation.push_back(scripted);
                result.builds.directCreation.push_back(direct);
            }
        }
    }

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
