// Sizes of boxes and balls as scripts give them. A negative edge or radius
// turns a body's bounds inside out, which the physics library's broadphase
// cannot hold: a few such bodies together crash it. Sizes past maxBodySize
// make its contact code read memory it never wrote, so a scene no longer
// moves the same way twice. Scripts are refused both, at their line; zero
// sizes and every size up to the bound are taken.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/IrrlichtWindow.h"
#include "check/ScriptCheck.h"
#include "core/Limits.h"
#include "physics/NonFiniteBodies.h"
#include "script/ScriptRunner.h"
#include "support/ReadFile.h"
#include "support/ScriptProbe.h"
#include "support/TestWindow.h"
#include "support/WorldSnapshot.h"

using namespace irr;

namespace {

struct Checked
{
    int exitCode; // as the shell gives it: 128 + the signal's number for a checker a signal ended
    std::string out;
};

// Runs stackora-check on `text`, with no display, in a folder of its own.
Checked runChecker(const std::string& name, const std::string& text)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path()
                                         / ("stackora-sizes-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << text;
    const std::string command = "cd '" + folder.string() + "' && env -u DISPLAY '" STACKORA_CHECK "' " + name
                                + " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    Checked result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(folder / "out.txt")};
    std::filesystem::remove_all(folder);
    return result;
}

struct Reproducer
{
    const char* name;
    const char* text;
    const char* report;
};

// Each of these ended the checker by a signal (SIGSEGV, or SIGABRT after
// "pure virtual method called"), and F5 of it ended the window: the first
// three far outside the broadphase's box, the others where the scene is.
const Reproducer reproducers[] = {
    {"flat.lua",
     "o = Stackora(IrrWindow)\no:resetScene()\n"
     "for i = 1, 5 do o:addCube(-1000000 + i, 13, 0, 2, -1 + 0.1 * i, 4, 1) end\n",
     "flat.lua:3: bad argument #5 to 'addCube' (size must not be negative)\n"},
    {"balls.lua",
     "o = Stackora(IrrWindow)\no:resetScene()\n"
     "for i = 1, 6 do o:addSphere(1000, 1000, -1000000, -1 + 0.1 * i, 1) end\n",
     "balls.lua:3: bad argument #4 to 'addSphere' (size must not be negative)\n"},
    {"slabs.lua",
     "o = Stackora(IrrWindow)\no:resetScene()\n"
     "o:addCube(-493, -965, -1000000, 4, -0.7, 1000, 10)\n"
     "o:addCube(-490, -965, -1000000, 4, -0.4, 1000, 10)\n"
     "o:addCube(-494, -965, -1000000, 4, -0.1, 1000, 10)\n",
     "slabs.lua:3: bad argument #5 to 'addCube' (size must not be negative)\n"},
    {"flat-here.lua",
     "o = Stackora(IrrWindow)\no:resetScene()\n"
     "for i = 1, 5 do o:addCube(i, 13, 0, 2, -1 + 0.1 * i, 4, 1) end\n",
     "flat-here.lua:3: bad argument #5 to 'addCube' (size must not be negative)\n"},
    {"balls-here.lua",
     "o = Stackora(IrrWindow)\no:resetScene()\n"
     "for i = 1, 6 do o:addSphere(0, 0, -500, -1 + 0.1 * i, 1) end\n",
     "balls-here.lua:3: bad argument #4 to 'addSphere' (size must not be negative)\n"},
    {"slabs-here.lua",
     "o = Stackora(IrrWindow)\no:resetScene()\n"
     "o:addCube(-493, -965, 0, 4, 1, 1000, 10)\n"
     "o:addCube(-490, -965, 0, 4, -0.4, 1000, 10)\n"
     "o:addCube(-494, -965, 0, 4, -0.1, 1000, 10)\n",
     "slabs-here.lua:4: bad argument #5 to 'addCube' (size must not be negative)\n"},
};

} // namespace

TEST(BodySizes, ScriptsThatCrashedWithNegativeSizesAreRefusedAtTheirLine)
{
    for (const Reproducer& script : reproducers) {
        SCOPED_TRACE(script.name);
        const Checked checked = runChecker(script.name, script.text);
        EXPECT_EQ(checked.exitCode, 1);
        EXPECT_EQ(checked.out, script.report);
    }
}

namespace {

struct SizeCall
{
    const char* call;
    const char* error; // "" when the call is taken
};

const SizeCall sizeCalls[] = {
    {"o:addCube(0, 5, 0, 2, -0.001, 2, 1)", "bad argument #5 to 'addCube' (size must not be negative)"},
    {"o:addSphere(0, 5, 0, -1e-30, 1)", "bad argument #4 to 'addSphere' (size must not be negative)"},
    {"o:addCube(0, 5, 0, -1e20, 2, 2, 0)", "bad argument #4 to 'addCube' (size must not be negative)"},
    {"o:addCube(0, 5, 0, 2, 2, 100000008, 0)", "bad argument #6 to 'addCube' (size must be at most 100000000)"},
    {"o:addSphere(0, 5, 0, 1e9, 0)", "bad argument #4 to 'addSphere' (size must be at most 100000000)"},
    // Zero, -0 and what rounds to them in single precision are zero.
    {"o:addCube(0, 5, 0, 0, 0, 0, 0)", ""},
    {"o:addSphere(0, 5, 0, -0, 0)", ""},
    {"o:addCube(0, 5, 0, -1e-50, 2, 2, 1)", ""},
    // The largest, and one that rounds to it.
    {"o:addCube(0, -5e7, 0, 1e8, 1e8, 1e8, 0)", ""},
    {"o:addSphere(0, -1e8, 0, 100000001, 0)", ""},
};

} // namespace

TEST(BodySizes, NegativeSizesAndSizesPastTheBoundAreRefused)
{
    IrrlichtWindow window(video::EDT_NULL);
    ASSERT_TRUE(window.isReady());
    for (const SizeCall& c : sizeCalls) {
        SCOPED_TRACE(c.call);
        window.resetScene();
        const std::string error = runChunk(window, (std::string("o = Stackora( IrrWindow) ") + c.call).c_str());
        if (*c.error)
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        else
            EXPECT_EQ(error, "");
        EXPECT_EQ(window.bodies.size(), *c.error ? 0u : 1u);
        stepFrames(window, 30);
    }
}

namespace {

// A size as a script writes it: %.9g gives back the float it was made from.
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// Scripts of a few boxes and balls close together, their sizes drawn from
// negative, zero, tiny, ordinary and absurd ones, and mixes of these on
// one box; some of them in a loop whose size goes through zero. Only the
// generator's raw numbers are used, which are the same with every library.
class ScriptGenerator
{
public:
    explicit ScriptGenerator(std::uint32_t seed) : random(seed) {}

    std::string next()
    {
        // Half the scripts have no negative size, so that many run to their
        // end and their worlds move.
        signedSizes = below(2);
        std::ostringstream script;
        script << "o = Stackora(IrrWindow)\no:resetScene()\n";
        if (below(3) > 0)
            script << "o:addCube(0, 0, 0, 100, 1, 100, 0)\n";
        const double x = place(), y = place() * 0.1 + 5, z = place();
        const int bodies = 1 + below(8);
        for (int i = 0; i < bodies; ++i) {
            if (below(4) == 0) {
                // A size that goes from negative through zero, or from zero
                // up, as i counts.
                const bool ball = below(2);
                script << "for i = 1, " << 2 + below(6) << " do o:" << (ball ? "addSphere(" : "addCube(")
                       << number(x) << " + i, " << number(y) << ", " << number(z) << ", "
                       << number(signedSizes ? -between(0, 2) : 0) << " + " << number(between(0.05, 1)) << " * i, ";
                if (!ball)
                    script << number(size()) << ", " << number(size()) << ", ";
                script << mass() << ") end\n";
                continue;
            }
            const std::string at = number(x + between(-2, 2)) + ", " + number(y + between(0, 4)) + ", "
                                   + number(z + between(-2, 2));
            if (below(2))
                script << "o:addSphere(" << at << ", " << number(size()) << ", " << mass() << ")\n";
            else
                script << "o:addCube(" << at << ", " << number(size()) << ", " << number(size()) << ", "
                       << number(size()) << ", " << mass() << ")\n";
        }
        return script.str();
    }

private:
    int below(int n) { return int(random() % std::uint32_t(n)); }
    double between(double low, double high) { return low + (high - low) * (random() / 4294967296.0); }

    double size()
    {
        const double drawn = signedSize();
        return signedSizes ? drawn : std::fabs(drawn);
    }

    double signedSize()
    {
        switch (below(10)) {
        case 0: return 0;
        case 1: return -0.0;
        case 2:
        case 3: return -between(0, 2);
        case 4: return -between(0, 1e-3);
        case 5: return between(0, 1e-3);
        case 6: return (below(2) ? 1 : -1) * std::pow(10.0, between(8, 38));
        case 7: return maxBodySize * (below(2) ? 1.0 : between(0.5, 1));
        default: return between(0.1, 5);
        }
    }

    // Inside the broadphase's box, on its faces or far outside.
    double place()
    {
        switch (below(4)) {
        case 0: return between(-1e6, 1e6);
        case 1: return (below(2) ? 1 : -1) * between(998, 1002);
        default: return between(-20, 20);
        }
    }

    const char* mass()
    {
        static const char* const masses[] = {"0", "1", "10", "0.1", "1e-3"};
        return masses[below(5)];
    }

    std::mt19937 random;
    bool signedSizes = false;
};

// Fast enough for the sanitizers' build too: some 3 s there.
constexpr int fuzzScripts = 5000;

} // namespace

// The scripts run as the checker runs them, in a child process so that one
// ended by a signal is named with the seed and the script that did it. Each
// world then moves for a second.
TEST(BodySizes, NoScriptOfNegativeZeroOrAbsurdSizesEndsBySignal)
{
    std::uint32_t seed = 25;
    if (const char* given = std::getenv("STACKORA_FUZZ_SEED"))
        seed = std::uint32_t(std::strtoul(given, nullptr, 10));

    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    // Before each script, the child sends its number and how many of those
    // before it passed the check.
    struct Progress
    {
        std::int32_t script = -1, passed = 0;
    };
    if (child == 0) {
        close(progress[0]);
        // The engine's log lines would fill the test's output.
        if (!std::freopen("/dev/null", "w", stdout))
            _exit(3);
        IrrlichtWindow window(video::EDT_NULL);
        if (!window.isReady())
            _exit(2);
        ScriptGenerator scripts(seed);
        Progress sent;
        for (sent.script = 0; sent.script <= fuzzScripts; ++sent.script) {
            if (write(progress[1], &sent, sizeof sent) != sizeof sent)
                _exit(4);
            if (sent.script < fuzzScripts && checkScript(window, "fuzz.lua", scripts.next(), 1).passed)
                ++sent.passed;
        }
        _exit(0);
    }
    close(progress[1]);
    Progress last, received;
    while (read(progress[0], &received, sizeof received) == sizeof received)
        last = received;
    close(progress[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ScriptGenerator scripts(seed);
        std::string text;
        for (std::int32_t i = 0; i <= last.script; ++i)
            text = scripts.next();
        ADD_FAILURE() << "with seed " << seed << " (STACKORA_FUZZ_SEED), script " << last.script + 1 << " of "
                      << fuzzScripts << " ended the run "
                      << (WIFSIGNALED(status) ? "by signal " + std::to_string(WTERMSIG(status))
                                              : "with exit code " + std::to_string(WEXITSTATUS(status)))
                      << ":\n"
                      << text;
    }
    EXPECT_EQ(last.script, fuzzScripts);
    std::printf("seed %u: %d of %d scripts passed the check\n", unsigned(seed), int(last.passed), fuzzScripts);
    // Enough of them make their bodies and let them move for the fuzzing
    // to reach the physics library.
    EXPECT_GT(last.passed, fuzzScripts / 5);
}

namespace {

// Bodies of the largest size scripts are given, `size`, as the random
// scenes that read unwritten memory placed them from a size of about 3e18
// on: a box inside a static ball, beside another ball, on a floor; and a
// moving ball and box of that size falling onto the floor and each other,
// light enough for their inertia to stay in single precision.
std::string largestBodies(double size)
{
    const std::string s = number(size);
    return "o = Stackora(IrrWindow)\no:resetScene()\n"
           "o:addCube(0, 0, 0, 100, 1, 100, 0)\n"
           "o:addSphere(0.651 * " + s + ", 0.755 * " + s + ", -0.272 * " + s + ", " + s + ", 0)\n"
           "o:addSphere(-6.24, 1.39, 2.22, " + s + ", 0)\n"
           "o:addCube(5.52, 7.63, 4.11, 2, 1, 2, 1)\n"
           "o:addSphere(-0.95 * " + s + ", 0.82 * " + s + ", 0.38 * " + s + ", " + s + ", 1e-20)\n"
           "o:addCube(-0.29 * " + s + ", 0.61 * " + s + ", 0.2 * " + s + ", " + s + ", " + s + ", " + s + ", 1e-20)\n"
           "o:addCube(0.12, 1.41, -0.98, 1, 1, 1, 1)\n"
           "o:addSphere(-4.08, 6.37, 3.39, 1, 1)\n"
           "o:addCube(1.45, 2.23, 0.16, 2, 2, 2, 0)\n";
}

// A digest of the world after each frame of the scene.
std::vector<std::size_t> replay(const std::string& script, int frames)
{
    IrrlichtWindow window(video::EDT_NULL);
    std::vector<std::size_t> digests;
    if (!window.isReady())
        return digests;
    const ScriptOutcome outcome = runNamedScript(window.luaState, script, "largest.lua");
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(window.bodies.size(), 9u);
    for (int frame = 0; frame < frames; ++frame) {
        window.stepPhysics(16);
        const Snapshot shot = snapshot(*window.world);
        digests.push_back(std::hash<std::string>()(shot.bodies + shot.sweep + shot.pairs + shot.pairHash));
    }
    return digests;
}

constexpr int replayFrames = 240;
const char* const replayOutput = "STACKORA_REPLAY_DIGESTS";

} // namespace

// The documented replay holds for the largest sizes: each run of the scene
// moves it exactly as the first did, frame after frame. Memory read before
// it was written would hold what each process left there, so every run is
// a process of its own (this test again, writing its digests to a file).
TEST(BodySizes, TheLargestSizesReplayBitForBit)
{
    const std::string script = largestBodies(maxBodySize);
    if (const char* output = std::getenv(replayOutput)) {
        std::ofstream out(output);
        for (std::size_t digest : replay(script, replayFrames))
            out << digest << "\n";
        return;
    }
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::filesystem::path digests = std::filesystem::temp_directory_path()
                                          / ("stackora-replay-" + std::to_string(getpid()));
    std::vector<std::string> runs;
    for (int run = 0; run < 8; ++run) {
        const std::string command = std::string(replayOutput) + "='" + digests.string() + "' '" + program
                                    + "' --gtest_filter=BodySizes.TheLargestSizesReplayBitForBit >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        runs.push_back(readFile(digests));
    }
    std::filesystem::remove(digests);
    ASSERT_EQ(std::count(runs[0].begin(), runs[0].end(), '\n'), replayFrames);
    for (std::size_t run = 1; run < runs.size(); ++run) {
        if (runs[run] == runs[0])
            continue;
        std::size_t at = 0;
        while (runs[run][at] == runs[0][at])
            ++at;
        ADD_FAILURE() << "run " << run + 1 << " differs from the first from frame "
                      << std::count(runs[0].begin(), runs[0].begin() + long(at), '\n') + 1;
    }
}
