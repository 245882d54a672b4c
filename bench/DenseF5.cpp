// The frames right after F5 of a dense scene, in the OpenGL window: how long
// the longest of them takes next to one substep of that scene and one
// drawing. The frame loop bounds a frame's substeps by what the last ones
// cost; a scene just made has no such cost yet, and a frame that takes
// several of its substeps on a guess holds the window for as many.
//
// Each repetition runs the start scene for a second of frames, puts the
// scene's script into the editor and presses F5 (the key's release, as the
// device delivers it), then runs the frames after it as the frame loop runs
// them, on the engine's clock. Each frame's physics and drawing are timed
// apart and its substeps counted. A scene's substeps cost less as it comes
// apart; its costliest is taken as the dearest frame's physics over its
// substeps. Figures are medians over the repetitions: the script's run, the
// longest frame after F5 and its substeps, the costliest substep, one
// drawing, and the ratio of the longest frame to the costliest substep plus
// one drawing, paired by repetition. Output: one line per scene, name=value
// pairs; each frame goes to standard error.
//
//     cd build && ../tests/with-display.sh ./stackora_dense_f5_bench [--repetitions R]

#include <irrlicht.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/IrrlichtWindow.h"
#include "app/StatusText.h"
#include "bench/Measure.h"
#include "input/KeyEvent.h"
#include "physics/SceneWorld.h"

using namespace irr;

namespace {

struct DenseScene
{
    const char* name;
    const char* script;
};

const DenseScene scenes[] = {
    // The pair bound stops it at 775 boxes, every one touching every other.
    {"boxes_at_one_point",
     "o = Stackora(IrrWindow)\no:resetScene()\nfor i = 1, 4000 do o:addCube(0, 0, 0, 1, 1, 1, 1) end\n"},
    // 4,000 boxes over the 216 places of a block, some 18 at each.
    {"block_6x6x6",
     "o = Stackora(IrrWindow)\no:resetScene()\n"
     "made = 0\n"
     "for n = 1, 19 do for i = 0, 5 do for j = 0, 5 do for k = 0, 5 do\n"
     "  if made < 4000 then o:addCube(i, j, k, 1, 1, 1, 1) made = made + 1 end\n"
     "end end end end\n"},
};

constexpr int framesAfter = 6;

struct Frame
{
    double physics = 0, drawing = 0;
    int substeps = 0;
};

struct Repetition
{
    double script = 0;
    std::vector<Frame> frames;
    std::size_t bodies = 0;
};

// One pass of the frame loop's body; `before` holds the engine's time
// of the last pass, as the frame loop's `before` does.
Frame runFrame(IrrlichtWindow& window, u32& before)
{
    const u32 elapsed = elapsedMilliseconds(window.timer->getTime(), before);
    before = window.timer->getTime();
    const auto& world = dynamic_cast<const SceneWorld&>(*window.world);
    const int due = int((world.unsteppedTime() + millisecondsToSeconds(elapsed)) / fixedTimeStep);
    const int allowed = window.substepBudget.allowed(maxSubSteps, window.world->getNumCollisionObjects());
    Frame frame;
    frame.substeps = std::min(due, allowed);
    double start = now();
    window.stepPhysics(elapsed);
    frame.physics = now() - start;
    start = now();
    window.drawFrame();
    frame.drawing = now() - start;
    return frame;
}

Repetition runOnce(IrrlichtWindow& window, const DenseScene& scene, const std::wstring& builtin)
{
    window.scriptEditor->setText(builtin.c_str());
    window.device->postEventFromUser(keyEvent(KEY_F5, false));
    u32 before = window.timer->getTime();
    const double settle = now();
    while (now() - settle < 1.0 && window.device->run())
        runFrame(window, before);

    const std::string text = scene.script;
    window.scriptEditor->setText(std::wstring(text.begin(), text.end()).c_str());
    Repetition repetition;
    window.device->run();
    double start = now();
    window.device->postEventFromUser(keyEvent(KEY_F5, false));
    repetition.script = now() - start;
    repetition.bodies = window.bodies.size();
    repetition.frames.push_back(runFrame(window, before));
    while (int(repetition.frames.size()) < framesAfter && window.device->run())
        repetition.frames.push_back(runFrame(window, before));
    return repetition;
}

} // namespace

int main(int argc, char** argv)
{
    int repetitions = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repetitions") == 0 && i + 1 < argc) {
            repetitions = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: stackora_dense_f5_bench [--repetitions R]\n");
            return 2;
        }
    }
    IrrlichtWindow window;
    if (!window.isReady())
        return 1;
    window.device->getLogger()->setLogLevel(ELL_NONE);
    const std::wstring builtin = window.scriptEditor->getText();

    std::printf("# the %d frames after F5, %d repetitions; times in ms, medians\n", framesAfter, repetitions);
    for (const DenseScene& scene : scenes) {
        std::vector<double> scripts, longest, costliest, drawing, ratios, substepsInLongest;
        std::size_t bodies = 0;
        for (int r = 0; r < repetitions; ++r) {
            const Repetition repetition = runOnce(window, scene, builtin);
            bodies = repetition.bodies;
            double draws = 0, worst = 0, dearest = 0;
            int substepsThere = 0;
            std::fprintf(stderr, "# %s, repetition %d, physics+drawing/substeps of each frame:", scene.name, r + 1);
            for (const Frame& frame : repetition.frames) {
                std::fprintf(stderr, " %.0f+%.0f/%d", frame.physics * 1e3, frame.drawing * 1e3, frame.substeps);
                draws += frame.drawing;
                if (frame.substeps > 0)
                    dearest = std::max(dearest, frame.physics / frame.substeps);
                if (frame.physics + frame.drawing > worst) {
                    worst = frame.physics + frame.drawing;
                    substepsThere = frame.substeps;
                }
            }
            std::fprintf(stderr, "\n");
            const double draw = draws / double(repetition.frames.size());
            scripts.push_back(repetition.script);
            longest.push_back(worst);
            substepsInLongest.push_back(substepsThere);
            costliest.push_back(dearest);
            drawing.push_back(draw);
            ratios.push_back(worst / (dearest + draw));
        }
        std::printf("scene=%s bodies=%zu script_ms=%.0f longest_frame_ms=%.0f its_substeps=%.0f "
                    "costliest_substep_ms=%.0f drawing_ms=%.1f longest_over_substep_and_drawing=%.2f\n",
                    scene.name, bodies, median(scripts) * 1e3, median(longest) * 1e3, median(substepsInLongest),
                    median(costliest) * 1e3, median(drawing) * 1e3, median(ratios));
        std::fflush(stdout);
    }
    return 0;
}
