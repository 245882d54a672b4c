#pragma once

#include <vector>

#include "bench/Scenes.h"

class BareScene;
class IrrlichtWindow;

// Seconds per repetition; entry i of the program and of the baseline ran
// side by side, from the same scene.
struct RebuildSamples
{
    std::vector<double> rebuild, bareRebuild; // F5 of the scene's script / the bare rebuild
    std::vector<double> reset, bareReset;     // the window's resetScene / the bare reset
    std::vector<double> heapRebuild, bareHeapRebuild; // F5 of a settling heap / the bare rebuild
    bool heapDiverged = false; // whether the two heaps ever moved apart
};

// One F5 of the scene's script against the bare rebuild, in alternating
// order: both scenes are then freshly built, the same way.
void timeRebuilds(IrrlichtWindow& window, BareScene& bare, const Scene& scene, int repetition,
                  RebuildSamples& samples);

// One reset of the scene both hold against the bare reset, which takes the
// bodies out one by one, oldest first; in alternating order. Both are then
// built again, untimed, as timeRebuilds left them.
void timeResets(IrrlichtWindow& window, BareScene& bare, const Scene& scene, int repetition,
                RebuildSamples& samples);

// F5 of a heap of crates while it settles, against the bare rebuild: both
// build the heap, step `frames` frames alike, then rebuild it, in
// alternating order.
void timeHeapRebuilds(IrrlichtWindow& window, BareScene& bare, const Scene& heap, int frames, int repetition,
                      RebuildSamples& samples);

// Whether the window holds exactly the scene's bodies; says what differs if not.
bool checkScene(IrrlichtWindow& window, const Scene& scene);
