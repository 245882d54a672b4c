// The batched insertion, the pair bound and the count of pairs, against the
// library's own insertion, on a few hundred generated scenes of awkward
// bounds put straight into two broadphases: one batches, one does not
// (allowBatches(false)). After every batch and every round of motion both
// must hold the same bytes (edges, handles, free list, pairs in their order,
// the pair cache's hash table) and pass validate(). The bounds lean toward
// what has gone wrong before: both ends of a proxy in different cells of
// the batch's grid (cell edges every ~3.9 units, one just beside x = 0),
// zero and inverted sizes, huge and out-of-world bounds that the sweep
// clamps onto its edge, coincident proxies, a bound on pairs that the scene
// reaches, a sweep filled to its last handle. A failure names the scene's
// seed: STACKORA_SEED=<seed> runs that scene alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <btBulletCollisionCommon.h>

#include "physics/SceneBroadphase.h"
#include "support/WorldSnapshot.h"

namespace {

constexpr float worldHalf = 1000;
// A cell of the batch's grid: 128 of the sweep's 65,535 steps across the world.
constexpr float cellSize = 128 * 2 * worldHalf / 65535;

struct Random
{
    explicit Random(std::uint32_t seed) : engine(seed) {}
    std::mt19937 engine;
    // [0, n)
    int pick(int n) { return int(engine() % std::uint32_t(n)); }
    bool chance(float p) { return unit() < p; }
    float unit() { return float(engine() >> 8) / float(1 << 24); }
    float real(float low, float high) { return low + (high - low) * unit(); }
};

// A coordinate of a proxy's centre.
float coordinate(Random& random, float near)
{
    switch (random.pick(9)) {
    case 0:
        return 0;
    case 1:
    case 2: // on or just beside a cell edge
        return -worldHalf + cellSize * float(256 + random.pick(9) - 4)
               + (random.chance(0.5f) ? 0 : random.real(-0.05f, 0.05f));
    case 3:
        return random.real(-worldHalf, worldHalf);
    case 4: // at the world's edge
        return (random.chance(0.5f) ? -1 : 1) * (worldHalf + random.real(-2, 2));
    case 5: // far outside, clamped onto the edge
        return (random.chance(0.5f) ? -1 : 1) * random.real(1e4f, 1e7f);
    default:
        return near + random.real(-4, 4);
    }
}

// Half a proxy's size on one axis; inverted only where `mayInvert`.
float halfSize(Random& random, bool mayInvert)
{
    switch (random.pick(8)) {
    case 0:
        return 0;
    case 1:
        return random.real(0, 0.02f);
    case 2:
        return random.real(5, 300);
    case 3:
        return random.chance(0.3f) ? random.real(1e4f, 1e8f) : random.real(0.1f, 2);
    case 4:
        return mayInvert ? -random.real(0.05f, 6) : random.real(0.1f, 2);
    default:
        return random.real(0.1f, 2);
    }
}

struct Made
{
    btBroadphaseProxy* batched;
    btBroadphaseProxy* library;
    bool moves;
    btVector3 min, max;
};

struct Sweeps
{
    Sweeps(unsigned short handles, int pairBound)
        : batched(btVector3(-worldHalf, -worldHalf, -worldHalf), btVector3(worldHalf, worldHalf, worldHalf), handles),
          library(btVector3(-worldHalf, -worldHalf, -worldHalf), btVector3(worldHalf, worldHalf, worldHalf), handles)
    {
        library.allowBatches(false);
        batched.validateEachBatch(true);
        if (pairBound > 0) {
            batched.limitPairs(pairBound);
            library.limitPairs(pairBound);
        }
    }
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    SceneBroadphase batched, library;
};

std::string stateOf(SceneBroadphase& sweep)
{
    using worldSnapshot::put;
    std::string out;
    const int handles = sweep.getNumHandles();
    put(out, handles);
    for (int axis = 0; axis < 3; ++axis) {
        const SceneBroadphase::Edge* edges = sweep.edges(axis);
        for (int i = 0; i < 2 * handles + 2; ++i) {
            put(out, edges[i].m_pos);
            put(out, edges[i].m_handle);
            const SceneBroadphase::Handle* handle = sweep.getHandle(edges[i].m_handle);
            put(out, edges[i].IsMax() ? handle->m_maxEdges[axis] : handle->m_minEdges[axis]);
        }
    }
    int steps = 0;
    for (unsigned short free = sweep.firstFreeHandle(); free != 0 && steps <= sweep.handleSlots(); ++steps) {
        put(out, free);
        free = sweep.getHandle(free)->GetNextFree();
    }
    btOverlappingPairCache* cache = sweep.getOverlappingPairCache();
    put(out, cache->getNumOverlappingPairs());
    for (int i = 0; i < cache->getNumOverlappingPairs(); ++i) {
        put(out, cache->getOverlappingPairArrayPtr()[i].m_pProxy0->getUid());
        put(out, cache->getOverlappingPairArrayPtr()[i].m_pProxy1->getUid());
    }
    worldSnapshot::HashedPairs::put(out, cache);
    return out;
}

// One generated scene; "" when both sweeps agreed throughout.
std::string runScene(std::uint32_t seed)
{
    Random random(seed);
    const bool nearCap = random.chance(0.1f);
    const unsigned short handles = nearCap ? static_cast<unsigned short>(40 + random.pick(200)) : 2048;
    const int pairBound = random.chance(0.3f) ? 10 + random.pick(400) : 0;
    Sweeps sweeps(handles, pairBound);
    SceneBroadphase* both[] = {&sweeps.batched, &sweeps.library};
    std::vector<Made> made;
    btVector3 near(0, 0, 0);

    auto compare = [&](const char* stage) -> std::string {
        if (!sweeps.batched.batchFault().empty())
            return "batched sweep, " + sweeps.batched.batchFault();
        for (SceneBroadphase* sweep : both) {
            const std::string broken = sweep->validate(sweep->pairsCut() == 0);
            if (!broken.empty())
                return std::string(sweep == &sweeps.batched ? "batched" : "library") + " sweep after " + stage
                       + ": " + broken;
        }
        if (stateOf(sweeps.batched) != stateOf(sweeps.library))
            return std::string("the sweeps differ after ") + stage;
        return "";
    };
    auto create = [&](bool fill) -> std::string {
        if (sweeps.library.getNumHandles() >= handles)
            return "";
        if (!fill && random.chance(0.3f))
            near = btVector3(coordinate(random, 0), coordinate(random, 0), coordinate(random, 0));
        const bool isStatic = random.chance(0.4f);
        // The library itself corrupts its memory moving inverted bounds:
        // only static proxies, which never move, get them.
        const bool coincident = !made.empty() && random.chance(0.15f);
        btVector3 min, max;
        if (coincident) {
            const Made& other = made[std::size_t(random.pick(int(made.size())))];
            min = other.min;
            max = other.max;
        } else {
            for (int axis = 0; axis < 3; ++axis) {
                const float centre = coordinate(random, near[axis]);
                const float half = halfSize(random, isStatic);
                min[axis] = centre - half;
                max[axis] = centre + half;
            }
        }
        const int group = isStatic ? btBroadphaseProxy::StaticFilter : btBroadphaseProxy::DefaultFilter;
        const int mask = isStatic ? btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter
                                  : btBroadphaseProxy::AllFilter;
        Made proxy{nullptr, nullptr, !isStatic && min.x() <= max.x() && min.y() <= max.y() && min.z() <= max.z(),
                   min, max};
        for (SceneBroadphase* sweep : both) {
            const int before = sweep->overlappingPairs();
            const int expected = sweep->pairsWith(min, max, group, mask);
            btBroadphaseProxy* created
                = sweep->createProxy(min, max, BOX_SHAPE_PROXYTYPE, nullptr, group, mask, &sweeps.dispatcher);
            (sweep == &sweeps.batched ? proxy.batched : proxy.library) = created;
            if ((pairBound == 0 || before + expected <= pairBound) && sweep->overlappingPairs() != before + expected)
                return std::string(sweep == &sweeps.batched ? "batched" : "library") + ": proxy "
                       + std::to_string(made.size()) + " was counted to bring " + std::to_string(expected)
                       + " pairs but brought " + std::to_string(sweep->overlappingPairs() - before);
        }
        made.push_back(proxy);
        return "";
    };
    auto destroy = [&](std::size_t at) {
        sweeps.batched.destroyProxy(made[at].batched, &sweeps.dispatcher);
        sweeps.library.destroyProxy(made[at].library, &sweeps.dispatcher);
        made.erase(made.begin() + std::ptrdiff_t(at));
    };

    const int batches = 1 + random.pick(3);
    for (int batch = 0; batch < batches; ++batch) {
        for (SceneBroadphase* sweep : both)
            sweep->openBatch();
        const int count = nearCap ? handles : random.chance(0.1f) ? 300 + random.pick(1500) : 1 + random.pick(120);
        for (int i = 0; i < count; ++i) {
            const int event = random.pick(100);
            if (event == 0 && !made.empty()) {
                destroy(std::size_t(random.pick(int(made.size()))));
            } else if (event == 1) {
                // Something reads the broadphase midway: the batch so far is applied.
                for (SceneBroadphase* sweep : both)
                    sweep->getOverlappingPairCache();
            } else if (event == 2 && random.chance(0.3f)) {
                // A reset: every proxy goes, and the handles start afresh.
                while (!made.empty())
                    destroy(made.size() - 1);
                for (SceneBroadphase* sweep : both)
                    sweep->resetPool(&sweeps.dispatcher);
            } else {
                const std::string failed = create(nearCap);
                if (!failed.empty())
                    return failed;
            }
            if (i % 97 == 96) {
                const std::string failed = [&] {
                    for (SceneBroadphase* sweep : both) {
                        const std::string broken = sweep->validate(sweep->pairsCut() == 0);
                        if (!broken.empty())
                            return "in a batch: " + broken;
                    }
                    return std::string();
                }();
                if (!failed.empty())
                    return failed;
            }
        }
        for (SceneBroadphase* sweep : both)
            sweep->closeBatch();
        std::string failed = compare("a batch");
        if (!failed.empty())
            return failed;

        // Motion: moving proxies take new bounds, near where they were or anywhere.
        for (int round = 0; round < 3; ++round) {
            for (Made& proxy : made) {
                if (!proxy.moves || !random.chance(0.5f))
                    continue;
                const btVector3 min = proxy.min, max = proxy.max;
                const btVector3 centre = random.chance(0.8f) ? (min + max) * 0.5f
                                                                   + btVector3(random.real(-3, 3), random.real(-3, 3),
                                                                               random.real(-3, 3))
                                                             : btVector3(coordinate(random, 0), coordinate(random, 0),
                                                                         coordinate(random, 0));
                btVector3 half;
                for (int axis = 0; axis < 3; ++axis)
                    half[axis] = random.chance(0.8f) ? (max[axis] - min[axis]) * 0.5f : halfSize(random, false);
                sweeps.batched.setAabb(proxy.batched, centre - half, centre + half, &sweeps.dispatcher);
                sweeps.library.setAabb(proxy.library, centre - half, centre + half, &sweeps.dispatcher);
                proxy.min = centre - half;
                proxy.max = centre + half;
            }
            failed = compare("motion");
            if (!failed.empty())
                return failed;
        }
    }
    while (!made.empty())
        destroy(made.size() - 1);
    return compare("taking every proxy out");
}

TEST(BroadphaseRandom, BatchedAndLibraryInsertionLeaveTheSameSweep)
{
    std::vector<std::uint32_t> seeds;
    if (const char* only = std::getenv("STACKORA_SEED"))
        seeds.push_back(std::uint32_t(std::strtoul(only, nullptr, 10)));
    else
        for (std::uint32_t scene = 0; scene < 400; ++scene)
            seeds.push_back(20261230u + scene);
    int failures = 0;
    for (std::uint32_t seed : seeds) {
        const std::string failed = runScene(seed);
        EXPECT_EQ(failed, "") << "scene of seed " << seed << " (STACKORA_SEED=" << seed << " runs it alone)";
        if (!failed.empty() && ++failures >= 5)
            break;
    }
}

} // namespace
