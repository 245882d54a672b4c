#pragma once

#include <chrono>

// Bounds the physics work of one frame in wall-clock time. The physics
// library runs every whole fixed substep the elapsed time holds, up to the
// number it is allowed. Once a substep costs more than the time it
// simulates, each frame takes longer than the last, holds more substeps,
// and soon every frame takes all it is allowed: the window stops answering
// for as long. So a frame is allowed only as many substeps as fit the
// budget at what the last frame's substeps cost; the library drops the time
// beyond them, and the world runs in slow motion. A frame whose substeps fit
// steps exactly as it would without the budget.
class SubstepBudget
{
public:
    using Duration = std::chrono::steady_clock::duration;

    explicit SubstepBudget(Duration budget) : budget(budget) {}

    // How many substeps the next frame may take, in a world of `bodies`
    // bodies: at most `most` and at least one.
    int allowed(int most, int bodies) const;
    // What the last frame's `substeps` took, in a world of `bodies` bodies.
    void measured(Duration took, int substeps, int bodies);
    // The world was emptied for a new scene. What the last one cost says
    // nothing of it: a heavy pile's cost would cut a light scene built after
    // it. Until its own substeps are measured, each of its bodies is taken
    // to cost what one did in the first scene measured, the program's start
    // scene, so that any scene steps after a reset as it would right after
    // the start.
    void startOver();

private:
    struct Cost
    {
        Duration perSubstep{0}; // zero: nothing measured
        int bodies = 0;
        bool isCheaperPerBodyThan(const Cost& other) const;
    };

    // The first scene's cost is taken from its first frames, the cheapest
    // of them per body: a frame the machine stalled must not stand for it.
    static constexpr int firstFrames = 10;

    Duration budget;
    Cost last;
    Cost first;
    int firstFramesLeft = firstFrames;
};
