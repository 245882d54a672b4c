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
    double whole = 0, step = 0, sync = 0, status = 0, draw = 0;
    double processor = 0; // of the whole frame, over all threads
};

// Who draws the bodies in a frame of the program: its own drawing; the
// engine's drawAll, as the program drew until then; or the floor, the
// cheapest correct loop OpenGL offers here: the program's fixed-function
// client-array drawing of every body drawAll would draw, with nothing left
// out, the engine setting the states once for each run of a material.
enum class Drawing
{
    own,
    engine,
    floor
};

// One pass of the window's frame loop with the elapsed time fixed: its
// stepPhysics in its two halves, the world's step and the node copy, each
// timed.
FrameTimes programFrame(IrrlichtWindow& window, Drawing drawing = Drawing::own);

// The same frame in the direct implementation.
FrameTimes bareFrame(BareScene& bare);

// One entry per frame and side; entry i of the program and of the baseline
// ran side by side, in the same state of the same scene.
struct FrameSamples
{
    std::vector<double> program, bare, programProcessor, bareProcessor;
    std::vector<double> programStep, bareStep, programSync, bareSync, programStatus, bareStatus;
    std::vector<double> programDraw, bareDraw;
    // The frame's and the drawing's median ratio in each repetition: each
    // rebuild lays both sides' nodes out anew on the heap, and the drawing's
    // time moves with where they lie.
    std::vector<double> repetitionFrameRatio, repetitionDrawRatio;
    // Bodies and nodes whose state differed between the two sides in any
    // bit, counted after every repetition: 0 when both ran exactly alike.
    long mismatches = 0;
    // Pixels that differed between the two sides' pictures of ten more
    // pairs of frames after every repetition, one pair from each of ten
    // camera poses, outside the status panel (whose frame rate may change in
    // between); none with the null driver.
    long pixelMismatches = 0;
    // The program's frames with its own drawing of the bodies against
    // frames with the engine's drawAll drawing them, as the program drew
    // until then; paired, in the same run, each pair from adjacent states.
    std::vector<double> ownDrawingFrame, engineDrawingFrame, ownDrawingDraw, engineDrawingDraw;
    // The floor's drawing in frames of its own, beside those pairs.
    std::vector<double> floorDrawingDraw, floorEngineDrawingDraw;
};

// `frames` frames of each side, alternating which goes first, from the state
// both were just rebuilt to.
void measureFrames(IrrlichtWindow& window, BareScene& bare, int frames, FrameSamples& samples);

// The bodies and nodes that differ between the two sides in any bit: world
// transform, velocities, activation, node position and rotation.
long mismatchesBetween(IrrlichtWindow& window, const BareScene& bare);
