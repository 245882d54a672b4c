#pragma once

#include <irrlicht.h>

#include <vector>

class BareScene;
class IrrlichtWindow;

// Every frame on both sides advances the world by this much, whatever the
// wall clock says: one fixed physics step of 1/60 s per frame.
constexpr irr::u32 frameMs = 17;

struct FrameTimes
{
    double whole = 0, step = 0, status = 0, draw = 0;
    double processor = 0; // of the whole frame, over all threads
};

// One pass of the window's frame loop, with the elapsed time fixed.
FrameTimes programFrame(IrrlichtWindow& window);

// The same frame on the bare libraries: step and draw, nothing in between.
FrameTimes bareFrame(BareScene& bare);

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

// `frames` frames of each side, alternating which goes first, from the state
// both were just rebuilt to.
void measureFrames(IrrlichtWindow& window, BareScene& bare, int frames, FrameSamples& samples);
