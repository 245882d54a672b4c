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

private:
    Duration budget;
    Duration perSubstep{0};
    int bodiesMeasured = 0;
};
