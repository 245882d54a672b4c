// The physics library's sweep-and-prune broadphase, as the window builds it:
// how many proxies it takes and what one more does. The world's capacity,
// maxBodies, rests on these. And the check that lets the window's broadphase
// write the library's fields directly only when they lie where the headers
// say.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include <btBulletCollisionCommon.h>

#include "physics/SceneBroadphase.h"
#include "core/Limits.h"

namespace {

// The place of the i-th of up to 17,000 tiny boxes strung along the
// world's diagonal, each clear of the next. Each new one comes last on
// every axis, so the sweep-and-prune inserts it without moving the others.
constexpr int places = 17000;
constexpr float boxSize = 0.05f;

btVector3 diagonal(int i)
{
    const btScalar at = -900 + btScalar(i) * (1800.0f / places);
    return btVector3(at, at, at);
}

// Lets a test read how many handle slots the broadphase made and whether
// any is still free.
class ProbedSweep : public btAxisSweep3
{
public:
    ProbedSweep()
        : btAxisSweep3(btVector3(-worldHalfExtent, -worldHalfExtent, -worldHalfExtent),
                       btVector3(worldHalfExtent, worldHalfExtent, worldHalfExtent), maxBodies, nullptr, false)
    {
    }
    unsigned short handleSlots() const { return m_maxHandles; }
    unsigned short firstFreeHandle() const { return m_firstFreeHandle; }
};

btBroadphaseProxy* addProxy(btBroadphaseInterface& broadphase, btDispatcher& dispatcher, int i)
{
    const btVector3 half(boxSize / 2, boxSize / 2, boxSize / 2);
    return broadphase.createProxy(diagonal(i) - half, diagonal(i) + half, BOX_SHAPE_PROXYTYPE, nullptr, 1, -1, &dispatcher);
}

struct BareLibrary
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    ProbedSweep sweep;
};

TEST(BroadphaseCapacity, TheSweepAndPruneTakesExactlyItsHandleCount)
{
    BareLibrary library;
    // One slot more than asked for: handle 0 is the sentinel at both ends of
    // every axis and is never handed out while a slot is free.
    ASSERT_EQ(library.sweep.handleSlots(), maxBodies + 1);

    std::vector<btBroadphaseProxy*> proxies;
    for (int i = 0; i < maxBodies; ++i) {
        proxies.push_back(addProxy(library.sweep, library.dispatcher, i));
        ASSERT_EQ(proxies.back()->getUid(), i + 1);
    }
    EXPECT_EQ(library.sweep.getNumHandles(), maxBodies);
    // The free list is used up: the next proxy would be given handle 0, the
    // sentinel itself, and its edges would land past the ends of the arrays.
    EXPECT_EQ(library.sweep.firstFreeHandle(), 0);

    // Newest first, each from the end of the axes.
    for (auto proxy = proxies.rbegin(); proxy != proxies.rend(); ++proxy)
        library.sweep.destroyProxy(*proxy, &library.dispatcher);
    EXPECT_EQ(library.sweep.getNumHandles(), 0);
}

TEST(BroadphaseCapacity, OneProxyMoreOverrunsTheBroadphase)
{
    // In a child process, since the extra proxy overwrites memory; its
    // report, if any, is not wanted here.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDERR_FILENO);
        BareLibrary library;
        for (int i = 0; i < maxBodies; ++i)
            addProxy(library.sweep, library.dispatcher, i);
        btBroadphaseProxy* extra = addProxy(library.sweep, library.dispatcher, maxBodies);
        _exit(extra->getUid() == 0 ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The library has no room for one more: it hands out the sentinel's
    // handle (and writes past its edge arrays), or it crashes, or the address
    // sanitizer stops it at that write. It never takes the proxy cleanly.
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        std::printf("the extra proxy was given handle 0, the sentinel's\n");
    else if (WIFEXITED(status))
        std::printf("adding the extra proxy was stopped with exit status %d\n", WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        std::printf("adding the extra proxy crashed with signal %d\n", WTERMSIG(status));
}

// The window's broadphase with its fields open to a case, which can move
// one as a library built with another layout would show it.
class SkewedSweep : public SceneBroadphase
{
public:
    SkewedSweep() : SceneBroadphase(low(), high(), maxBodies) {}
    static btVector3 low() { return btVector3(-worldHalfExtent, -worldHalfExtent, -worldHalfExtent); }
    static btVector3 high() { return btVector3(worldHalfExtent, worldHalfExtent, worldHalfExtent); }
    bool readsAsKnown() const { return checkLayout(low(), high(), maxBodies); }

    struct Skew
    {
        const char* name;
        void (*apply)(SkewedSweep&);
    };
    static const Skew skews[];
};

const SkewedSweep::Skew SkewedSweep::skews[] = {
    {"handle slots", [](SkewedSweep& sweep) { ++sweep.m_maxHandles; }},
    {"first free handle", [](SkewedSweep& sweep) { sweep.m_firstFreeHandle = 2; }},
    {"end of the free list", [](SkewedSweep& sweep) { sweep.m_pHandles[maxBodies].SetNextFree(1); }},
    {"upper sentinel of an axis", [](SkewedSweep& sweep) { sweep.m_pEdges[2][1].m_pos = 0x7fff; }},
    {"world bounds", [](SkewedSweep& sweep) { sweep.m_worldAabbMax.setY(0); }},
};

TEST(BroadphaseLayout, TheInstalledLibraryIsLaidOutAsTheHeadersSay)
{
    EXPECT_TRUE(SkewedSweep().layoutIsKnown());
    EXPECT_TRUE(SkewedSweep().readsAsKnown());
}

TEST(BroadphaseLayout, AFieldOutOfPlaceIsNoticed)
{
    for (const SkewedSweep::Skew& skew : SkewedSweep::skews) {
        SkewedSweep sweep;
        skew.apply(sweep);
        EXPECT_FALSE(sweep.readsAsKnown()) << skew.name;
    }
}

} // namespace
