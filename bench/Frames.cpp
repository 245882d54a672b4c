#include "bench/Frames.h"

#include <algorithm>
#include <limits>

#include "app/IrrlichtWindow.h"
#include "bench/BareScene.h"
#include "bench/Measure.h"

using namespace irr;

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

namespace {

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

} // namespace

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
