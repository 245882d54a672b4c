#pragma once

#include <irrlicht.h>

// The three lines of the status panel, e.g. "FPS: 60\nOBJCOUNT: 81\nSHOOTSTR: 30".
// The shot strength is shown truncated toward zero.
irr::core::stringw formatStatusText(irr::s32 fps, irr::u32 bodyCount, irr::f32 shootStrength);

// Milliseconds between two readings of the engine's 32-bit timer, correct
// across the wrap of the counter.
inline irr::u32 elapsedMilliseconds(irr::u32 now, irr::u32 before) { return now - before; }

// The world advances in steps of fixedTimeStep, at most maxSubSteps of them
// in one frame.
constexpr int maxSubSteps = 60;
constexpr irr::f32 fixedTimeStep = 1.0f / 60.0f;

// The physics time step for an elapsed time, in single precision.
inline irr::f32 millisecondsToSeconds(irr::u32 ms) { return static_cast<irr::f32>(ms) * 0.001f; }
