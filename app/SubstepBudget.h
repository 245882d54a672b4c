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
//
// What a substep costs is known only for a world that has been measured: a
// new scene's cost cannot be told from its number of bodies, since hundreds
// of boxes made at one point cost far more a substep than as many standing
// apart do. So a world not measured yet takes one substep a frame until one
// has been measured: after a reset, after more bodies were added at once
// than a shot adds, and after a script changed bodies through their handles
// (turned boards lying apart can cross each other all at once).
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
    // The world was emptied for a new scene: what the last one cost says
    // nothing of it.
    void startOver();

private:
    // A shot adds one ball between two frames; it is taken to cost what the
    // bodies before it did. Bodies added beyond that came from a script.
    static constexpr int bodiesAShotAdds = 1;

    Duration budget;
    bool known = false;           // whether the world has been measured since it was emptied
    Duration perSubstep{0};       // as last measured
    int bodiesMeasured = 0;       // in the world when it was
};
