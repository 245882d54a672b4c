// The bound on overlapping pairs, and the count of those a new proxy would
// bring, so that a body past the bound is refused before it is made.

#include "physics/BatchGrid.h"
#include "physics/PairBound.h"

#include <algorithm>

int SceneBroadphase::pairsCut() const
{
    return pairBound ? pairBound->cut() : 0;
}

void SceneBroadphase::limitPairs(int maxPairs)
{
    applyBatch();
    btOverlappingPairCache& cache = *btAxisSweep3::getOverlappingPairCache();
    cache.setOverlapFilterCallback(nullptr);
    delete pairBound;
    pairBound = new PairBound(cache, maxPairs, m_maxHandles);
    cache.setOverlapFilterCallback(pairBound);
}

// ---------------------------------------------------------------------------
// Counting

void SceneBroadphase::quantizeBounds(const btVector3& aabbMin, const btVector3& aabbMax, Bounds& at) const
{
    quantize(at.min, aabbMin, 0);
    quantize(at.max, aabbMax, 1);
}

SceneBroadphase::Bounds SceneBroadphase::boundsOf(unsigned short handle) const
{
    const Handle& proxy = m_pHandles[handle];
    Bounds at;
    for (int axis = 0; axis < 3; ++axis) {
        at.min[axis] = m_pEdges[axis][proxy.m_minEdges[axis]].m_pos;
        at.max[axis] = m_pEdges[axis][proxy.m_maxEdges[axis]].m_pos;
    }
    return at;
}

int SceneBroadphase::pairsByScan(const Bounds& at, int group, int mask) const
{
    int pairs = 0;
    const Edge* axis0 = m_pEdges[0];
    for (int i = 1; i <= 2 * m_numHandles; ++i) {
        if (!axis0[i].IsMax())
            continue;
        const Handle& other = m_pHandles[axis0[i].m_handle];
        if (filtersMeet(group, mask, other.m_collisionFilterGroup, other.m_collisionFilterMask)
            && overlapOnAxes(at, boundsOf(axis0[i].m_handle), 3))
            ++pairs;
    }
    return pairs;
}

namespace {

// Gathers the sweep's handles behind the ray-test proxies a box meets, or
// gives up on one it cannot trace back to its handle.
template <typename HandleT>
struct Meeting : btBroadphaseAabbCallback
{
    Meeting(HandleT* handles, int slots) : handles(handles), slots(slots) {}

    bool process(const btBroadphaseProxy* proxy) override
    {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        const auto* handle = object ? static_cast<const HandleT*>(object->getBroadphaseHandle()) : nullptr;
        if (!handle || handle < handles || handle >= handles + slots || handle->m_dbvtProxy != proxy) {
            traced = false;
            return false;
        }
        met.push_back(static_cast<unsigned short>(handle - handles));
        return true;
    }

    HandleT* handles;
    int slots;
    bool traced = true;
    std::vector<unsigned short> met;
};

} // namespace

// The library's ray-test tree finds the few proxies near a new one, where
// walking every handle would cost a shot into a full world a few hundred
// microseconds. The tree holds the bounds as given; the sweep compares them
// rounded outward to its grid, so the box asked is a little larger, and
// each proxy met is compared on the sweep's own positions. A proxy outside
// the world meets others on its edge, which the tree does not see: there,
// and wherever a proxy cannot be traced back, every handle is walked.
int SceneBroadphase::pairsNear(const btVector3& aabbMin, const btVector3& aabbMax, const Bounds& at, int group,
                               int mask) const
{
    const unsigned short top = static_cast<unsigned short>(m_handleSentinel & m_bpHandleMask);
    for (int axis = 0; axis < 3; ++axis)
        if (at.min[axis] == 0 || at.max[axis] >= top)
            return pairsByScan(at, group, mask);
    // Rounded to the grid, a min moves down by up to two steps of it and a
    // max by up to one either way: four steps cover both and the rounding.
    // Inverted bounds meet what spans the gap between their ends: the box
    // asked runs from one end to the other.
    const btVector3 quantum(4 / m_quantize.x(), 4 / m_quantize.y(), 4 / m_quantize.z());
    Meeting<const Handle> meeting(m_pHandles, m_maxHandles);
    btVector3 low = aabbMin, high = aabbMax;
    low.setMin(aabbMax);
    high.setMax(aabbMin);
    m_raycastAccelerator->aabbTest(low - quantum, high + quantum, meeting);
    if (!meeting.traced)
        return pairsByScan(at, group, mask);
    int pairs = 0;
    for (unsigned short other : meeting.met) {
        const Handle& proxy = m_pHandles[other];
        if (filtersMeet(group, mask, proxy.m_collisionFilterGroup, proxy.m_collisionFilterMask)
            && overlapOnAxes(at, boundsOf(other), 3))
            ++pairs;
    }
    return pairs;
}

int SceneBroadphase::overlappingPairs() const
{
    // Each pending proxy's pass ends no further than the bound, as the
    // library's insertion of it would.
    const int pairs = btAxisSweep3::getOverlappingPairCache()->getNumOverlappingPairs() + pendingPairs;
    return pairBound ? std::min(pairs, pairBound->bound()) : pairs;
}

int SceneBroadphase::pairsWith(const btVector3& aabbMin, const btVector3& aabbMax, int group, int mask)
{
    // Bounds the library cannot quantize are left to the library as they are.
    if (!isFinite(aabbMin) || !isFinite(aabbMax))
        return 0;
    Bounds at;
    quantizeBounds(aabbMin, aabbMax, at);
    // Elsewhere than where the broadphase was proven, the library's tree is
    // not trusted to find them either: every proxy is looked at.
    if (!proven)
        return pairsByScan(at, group, mask);
    if (!batchOpen || !gridFilled) {
        if (!m_raycastAccelerator)
            return pairsByScan(at, group, mask);
        return pairsNear(aabbMin, aabbMax, at, group, mask);
    }
    int pairs = 0;
    Grid& found = grid();
    found.search(at, false, [&](unsigned short other) {
        const Handle& proxy = m_pHandles[other];
        if (filtersMeet(group, mask, proxy.m_collisionFilterGroup, proxy.m_collisionFilterMask)
            && overlapOnAxes(at, found.bounds[other], 3))
            ++pairs;
    });
    return pairs;
}
