#pragma once

#include <map>
#include <string>
#include <vector>

// Seconds per repetition: the script creating a scene's bodies on an empty
// scene against direct calls of the window's addCube and addSphere with the
// same arguments; entry i of each ran side by side.
struct CreationSamples
{
    std::vector<double> script, direct;
};

// The creation of each scene, "BODIES:REPETITIONS,...", smallest first, in
// this process, which must be fresh: after larger scenes the heap holds
// enough freed memory to make small ones faster to create. Prints
// "creation BODIES SCRIPT DIRECT" per pair, in seconds; returns the exit status.
int measureCreationHere(const char* list);

// The same from a fresh process of its own, by number of bodies.
std::map<int, CreationSamples> creationInFreshProcess(const std::string& list);
