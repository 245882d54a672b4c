#pragma once

#include "bench/Creation.h"
#include "bench/Frames.h"
#include "bench/Memory.h"
#include "bench/Rebuilds.h"

// Everything measured for one scene.
struct Result
{
    int bodies = 0;
    RebuildSamples rebuilds;
    CreationSamples creation;
    FrameSamples frames, nullFrames;
    Memory memory;
    bool hasMemory = false;
};

// One line "bodies=N name=value ..." on standard output; with `verbose`,
// the spread of every series on standard error.
void printResult(const Result& result, bool verbose);

// What renders the OpenGL window, from the GL library the engine loaded.
const char* rendererName();
