#pragma once

// The program's extensions of the physics library (the broadphase's one-pass
// release, batched insertion, pair count and ray-test tree skip, the world's
// skipped motion-state update and prediction) each leave the world exactly
// as the library's own code would. That was proven against one version and
// build of the library; on any other, all of them stand aside and the
// library's own code runs.
//
// btGetVersion and btIsDoublePrecision are inline: they tell the headers the
// program was built with. What the compiled library does is checked where
// it is used: the broadphase reads back what the library's constructors
// wrote, and at start-up compares a small batch with the library's own
// insertion.

// The version the extensions were proven on, in single precision.
constexpr int provenPhysicsLibraryVersion = 324;

// Whether the library the program was built against is that version and
// build, and no test has asked to distrust it.
bool physicsLibraryIsProven();

// For tests: the extensions made from now on behave as on a library they
// were never proven on (true), or as usual again (false).
void distrustPhysicsLibrary(bool distrust);
