#pragma once

#include <map>
#include <string>
#include <utility>

// Scenes measured and how often each is rebuilt.
constexpr int memoryBuiltinRebuilds = 100; // of the built-in scene
constexpr int memoryBodies = 4000;
constexpr int memoryRebuilds = 10; // of the scene of memoryBodies bodies

// Resident size after the first and after the last of the rebuilds, in bytes.
struct Memory
{
    std::pair<double, double> program{0, 0}, programNull{0, 0}, bare{0, 0};
};

// The memory figures of one kind, measured in this process, which must be
// fresh: the program in the OpenGL window ("program"), the program drawing
// with the null driver ("program-null"), or the bare scene in the OpenGL
// window ("bare"). Prints "memory BODIES FIRST LAST" per scene, in bytes;
// returns the exit status.
int measureMemoryHere(const std::string& kind);

// All three kinds, each from a fresh process of its own, by number of bodies.
std::map<int, Memory> memoryInFreshProcesses();
