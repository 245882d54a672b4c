// Generated scripts, run batched and the library's way, one body at a time,
// in two windows: after the script, after steps, after bodies added to the
// stepped world and after steps again, both worlds must hold the same bytes
// (bodies' motion, proxies, edges, pairs in their order, hash table,
// contacts). Every batch the batched window applies is validated as it is.
// The scripts lean toward what has gone wrong before: bodies of zero and
// negative size, ends of a body on both sides of a cell edge of the batch's
// grid (every ~3.9 units, one beside 0), huge bodies and bodies far outside
// the world, coincident bodies, resets and errors midway, a heap that
// reaches the bound on pairs, and now and then the body cap. A failure
// names the script's seed: STACKORA_SEED=<seed> runs that script alone and
// prints it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/StatusText.h"
#include "core/Limits.h"
#include "physics/SceneBroadphase.h"
#include "support/TestWindow.h"
#include "support/WorldSnapshot.h"

using namespace irr;

namespace {

// A cell of the batch's grid: 128 of the sweep's 65,535 steps across the world.
constexpr double cellSize = 128 * 2 * double(worldHalfExtent) / 65535;

struct Random
{
    explicit Random(std::uint32_t seed) : engine(seed) {}
    std::mt19937 engine;
    int pick(int n) { return int(engine() % std::uint32_t(n)); } // [0, n)
    bool chance(double p) { return unit() < p; }
    double unit() { return double(engine() >> 5) / double(1u << 27); }
    double real(double low, double high) { return low + (high - low) * unit(); }
};

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

class ScriptWriter
{
public:
    explicit ScriptWriter(std::uint32_t seed) : random(seed) {}

    // A whole script; `dense` when it heaps bodies toward the bound on pairs
    // or the body cap, whose steps cost more.
    std::string script(bool& dense)
    {
        dense = false;
        std::string text = "o = Stackora(IrrWindow)\n";
        if (random.chance(0.9))
            text += "o:resetScene()\n";
        if (random.chance(0.5))
            text += "o:addCube(" + position() + ", " + number(random.real(20, 400)) + ", 1, "
                    + number(random.real(20, 400)) + ", 0)\n";
        const int statements = 1 + random.pick(12);
        // Now and then a heap toward the bound on pairs, or the body cap,
        // somewhere among the statements.
        const int heapAt = random.chance(0.04) ? random.pick(statements) : -1;
        const int capAt = random.chance(0.008) ? random.pick(statements) : -1;
        for (int s = 0; s < statements; ++s) {
            if (s == heapAt) {
                dense = true;
                text += heap();
            }
            if (s == capAt) {
                dense = true;
                text += "for i = 0, 16400 do local x = i % 128 local z = (i - x) / 128 "
                        "o:addSphere(x * 2.5 - 160, 40, z * 2.5 - 160, 1, i % 2) end\n";
            }
            const int kind = random.pick(100);
            if (kind < 4) {
                text += "o:resetScene()\n";
            } else if (kind < 8) {
                // An error ends the script there; what it made stays.
                const char* const errors[] = {"nosuch()\n", "error('midway')\n", "o:addCube(1, 2)\n",
                                              "o:addSphere(0, 0, 0, 1, 'heavy')\n"};
                text += errors[random.pick(4)];
            } else if (kind < 55) {
                text += body("") + "\n";
            } else {
                text += loop(dense, true);
            }
        }
        return text;
    }

    // Bodies added to whatever stands, without a reset.
    std::string additions()
    {
        bool unused = false;
        std::string text = "o = Stackora(IrrWindow)\n";
        for (int s = 0, n = 1 + random.pick(4); s < n; ++s)
            text += random.chance(0.5) ? body("") + "\n" : loop(unused, false);
        return text;
    }

private:
    // A coordinate, near the last one or where bounds are awkward.
    std::string coordinate(int axis)
    {
        double at;
        switch (random.pick(10)) {
        case 0:
            at = 0;
            break;
        case 1:
        case 2: // on or beside a cell edge, near the origin
            at = -double(worldHalfExtent) + cellSize * (256 + random.pick(7) - 3)
                 + (random.chance(0.5) ? 0 : random.real(-0.05, 0.05));
            break;
        case 3:
            at = random.real(-worldHalfExtent, worldHalfExtent);
            break;
        case 4: // at the world's edge, or far outside it, clamped onto it
            at = (random.chance(0.5) ? -1 : 1)
                 * (random.chance(0.5) ? worldHalfExtent + random.real(-2, 2) : random.real(1e4, 1e7));
            break;
        default:
            at = near[axis] + random.real(-3, 3);
        }
        if (random.chance(0.2))
            near[axis] = at;
        return number(at);
    }
    std::string position() { return coordinate(0) + ", " + coordinate(1) + ", " + coordinate(2); }

    // A size. Only static bodies get negative ones: the library itself
    // corrupts its memory moving bodies of negative size.
    std::string size(bool isStatic)
    {
        switch (random.pick(10)) {
        case 0:
            return "0";
        case 1:
            return number(random.real(0, 0.03));
        case 2:
        case 3:
            if (isStatic)
                return number(-random.real(0.05, 6));
            break;
        case 4:
            return number(isStatic && random.chance(0.4) ? random.real(1e3, 1e7) : random.real(4, 40));
        default:
            break;
        }
        return number(random.real(0.2, 2.5));
    }

    std::string body(const std::string& offset)
    {
        const bool isStatic = random.chance(0.35);
        if (isStatic && offset.empty() && random.chance(0.2)) {
            // Inverted across a cell edge on every axis, with what follows
            // near it.
            std::string at;
            for (int axis = 0; axis < 3; ++axis) {
                near[axis] = -double(worldHalfExtent) + cellSize * (256 + random.pick(3) - 1)
                             + random.real(-0.3, 0.3);
                at += (axis ? ", " : "") + number(near[axis]);
            }
            if (random.chance(0.4))
                return "o:addSphere(" + at + ", " + number(-random.real(0.35, 4)) + ", 0)";
            return "o:addCube(" + at + ", " + number(-random.real(0.7, 8)) + ", " + number(-random.real(0.7, 8)) + ", "
                   + number(-random.real(0.7, 8)) + ", 0)";
        }
        const std::string mass = isStatic ? "0" : number(random.real(0.1, 5));
        std::string at = position();
        if (!offset.empty())
            at = "(" + coordinate(0) + ") + " + offset + ", " + coordinate(1) + ", " + coordinate(2);
        if (random.chance(0.4))
            return "o:addSphere(" + at + ", " + size(isStatic) + ", " + mass + ")";
        return "o:addCube(" + at + ", " + size(isStatic) + ", " + size(isStatic) + ", " + size(isStatic) + ", "
               + mass + ")";
    }

    // A loop of bodies: coincident (no offset), in a row, or in a column;
    // a long one, a row, is `dense`.
    std::string loop(bool& dense, bool mayBeLong)
    {
        const bool isLong = mayBeLong && random.chance(0.1);
        const int count = 2 + random.pick(isLong ? 600 : 40);
        dense = dense || isLong;
        std::string offset;
        switch (isLong ? 1 : random.pick(4)) {
        case 0:
            break;
        case 1:
            offset = "i * " + number((random.chance(0.5) ? -1 : 1) * random.real(0.2, 1.5));
            break;
        case 2:
            offset = "(i % 7) * " + number(cellSize / 2);
            break;
        default:
            offset = "(i % 5) * 0.9";
        }
        std::string text = "for i = 1, " + std::to_string(count) + " do\n";
        if (random.chance(0.15))
            text += "  if i == " + std::to_string(1 + random.pick(count)) + " then error('in the loop') end\n";
        text += "  " + body(offset) + "\n";
        if (random.chance(0.3))
            text += "  " + body("") + "\n";
        return text + "end\n";
    }

    // Boxes at one point, toward the bound on pairs: a body past it is
    // refused with an error at its line.
    std::string heap()
    {
        const std::string at = position();
        return "for i = 1, " + std::to_string(600 + random.pick(400)) + " do o:addCube(" + at
               + ", 1, 1, 1, 1) end\n";
    }

    Random random;
    double near[3] = {0, 0, 0};
};

void step(IrrlichtWindow& window, int frames)
{
    for (int i = 0; i < frames; ++i)
        window.world->stepSimulation(fixedTimeStep, maxSubSteps, fixedTimeStep);
}

SceneBroadphase& sweepOf(IrrlichtWindow& window)
{
    return dynamic_cast<SceneBroadphase&>(*window.world->getBroadphase());
}

// How often the scripts reached what they lean toward, so that a change
// to the generator cannot quietly stop reaching it.
struct Reached
{
    int bodyCap = 0, pairBound = 0, pairsCut = 0;
};

// One generated script and what follows it; "" when both windows agreed
// throughout.
std::string runSeed(std::uint32_t seed, IrrlichtWindow& batched, IrrlichtWindow& library, std::string& script,
                    Reached& reached)
{
    ScriptWriter writer(seed);
    bool dense = false;
    script = writer.script(dense);
    if (std::getenv("STACKORA_SEED"))
        std::printf("%s", script.c_str()), std::fflush(stdout);
    // A lower bound on pairs than the window's, held by the sweep alone,
    // cuts pairs in scenes that are cheap to step.
    Random bound(seed ^ 0x9e3779b9u);
    const int pairBound = bound.chance(0.3) ? 50 + bound.pick(3000) : maxOverlappingPairs;
    for (IrrlichtWindow* window : {&batched, &library}) {
        window->resetScene();
        sweepOf(*window).limitPairs(pairBound);
    }
    const int frames = dense ? 1 : 20;
    auto compare = [&](const std::string& stage) -> std::string {
        if (!sweepOf(batched).batchFault().empty())
            return "batched, " + sweepOf(batched).batchFault();
        for (IrrlichtWindow* window : {&batched, &library}) {
            SceneBroadphase& sweep = sweepOf(*window);
            const std::string broken = sweep.validate(sweep.pairsCut() == 0);
            if (!broken.empty())
                return std::string(window == &batched ? "batched" : "library") + " sweep after " + stage + ": "
                       + broken;
        }
        const std::string differs = difference(snapshot(*batched.world), snapshot(*library.world));
        return differs.empty() ? "" : differs + " after " + stage;
    };
    std::string failed;
    auto run = [&](const std::string& text, const char* stage) {
        runScript(batched, text.c_str());
        runScript(library, text.c_str());
        if (failed.empty())
            failed = compare(stage);
    };
    auto steps = [&](const char* stage) {
        step(batched, frames);
        step(library, frames);
        if (failed.empty())
            failed = compare(stage);
    };
    run(script, "the script");
    reached.bodyCap += batched.world->getNumCollisionObjects() == maxBodies;
    reached.pairBound += sweepOf(batched).overlappingPairs() > maxOverlappingPairs - 1000;
    steps("steps");
    const std::string additions = writer.additions();
    script += "-- then, after the steps:\n" + additions;
    run(additions, "bodies added to the stepped world");
    steps("more steps");
    reached.pairsCut += sweepOf(batched).pairsCut() > 0;
    return failed;
}

TEST(BatchedInsertionOnGeneratedScripts, LeavesExactlyWhatTheLibrarysInsertionLeaves)
{
    std::vector<std::uint32_t> seeds;
    const char* only = std::getenv("STACKORA_SEED");
    if (only)
        seeds.push_back(std::uint32_t(std::strtoul(only, nullptr, 10)));
    else
        for (std::uint32_t i = 0; i < 300; ++i)
            seeds.push_back(7100000u + i);

    IrrlichtWindow batched(video::EDT_NULL), library(video::EDT_NULL);
    ASSERT_TRUE(batched.isReady() && library.isReady());
    sweepOf(library).allowBatches(false);
    sweepOf(batched).validateEachBatch(true);
    // The library's way takes its time for a full world, more than a script
    // may under the sanitizers.
    batched.scriptLimits.timeLimit = library.scriptLimits.timeLimit = std::chrono::minutes(10);
    const int appliedBefore = sweepOf(batched).batchesApplied();

    int failures = 0;
    Reached reached;
    for (std::uint32_t seed : seeds) {
        std::string script;
        const std::string failed = runSeed(seed, batched, library, script, reached);
        EXPECT_EQ(failed, "") << "script of seed " << seed << " (STACKORA_SEED=" << seed
                              << " runs it alone, in two new windows, and prints it)";
        if (!failed.empty() && ++failures >= 3)
            return;
    }
    EXPECT_GT(sweepOf(batched).batchesApplied(), appliedBefore);
    if (!only) {
        EXPECT_GT(reached.bodyCap, 0);
        EXPECT_GT(reached.pairBound, 0);
        EXPECT_GT(reached.pairsCut, 0);
        std::printf("scripts that reached the body cap %d, the bound on pairs %d, a lower bound that cut pairs %d\n",
                    reached.bodyCap, reached.pairBound, reached.pairsCut);
    }
}

} // namespace
