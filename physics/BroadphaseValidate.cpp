// validate(): the sweep's, the batch's and the grid's invariants, for tests.

#include "physics/BatchGrid.h"
#include "physics/PairBound.h"

#include <algorithm>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// The invariants

std::string SceneBroadphase::validate(bool pairsMatchOverlaps)
{
    const int count = int(pending.size());
    const int old = m_numHandles - count;
    if (old < 0 || m_numHandles >= m_maxHandles)
        return "more handles in use than there are";
    auto number = [](int n) { return std::to_string(n); };
    auto describe = [this, &number](unsigned short handle) {
        const Bounds at = boundsOf(handle);
        std::string text = number(handle) + " (";
        for (int axis = 0; axis < 3; ++axis)
            text += (axis ? ", " : "") + number(at.min[axis]) + ".." + number(at.max[axis]);
        return text + ")";
    };

    // Each axis: sorted between its sentinels, every edge naming a handle
    // that points back at it.
    std::vector<int> edgesOf(m_maxHandles, 0);
    for (int axis = 0; axis < 3; ++axis) {
        const Edge* axisEdges = m_pEdges[axis];
        const int top = 2 * old + 1;
        const std::string on = " on axis " + number(axis);
        if (m_pHandles[0].m_minEdges[axis] != 0 || m_pHandles[0].m_maxEdges[axis] != top)
            return "the sentinel's edges are not at the ends" + on;
        if (axisEdges[0].m_pos != 0 || axisEdges[0].m_handle != 0 || axisEdges[top].m_pos != m_handleSentinel
            || axisEdges[top].m_handle != 0)
            return "a sentinel edge is out of place" + on;
        for (int i = 1; i < top; ++i) {
            const Edge& edge = axisEdges[i];
            if (edge.m_pos < axisEdges[i - 1].m_pos)
                return "edge " + number(i) + " is out of order" + on;
            if (edge.m_handle == 0 || edge.m_handle >= m_maxHandles)
                return "edge " + number(i) + " names no handle" + on;
            const Handle& handle = m_pHandles[edge.m_handle];
            if ((edge.IsMax() ? handle.m_maxEdges[axis] : handle.m_minEdges[axis]) != i)
                return "handle " + number(edge.m_handle) + " does not point back at edge " + number(i) + on;
            ++edgesOf[edge.m_handle];
        }
    }
    // A proxy's min edge lies below its max edge, unless its bounds were
    // given inverted (a body of negative size), which the library sorts as
    // they come; either way the edges' order is their positions'.
    std::vector<bool> inUse(m_maxHandles, false), isOld(m_maxHandles, false);
    std::vector<unsigned short> oldHandles;
    for (int handle = 1; handle < m_maxHandles; ++handle) {
        if (edgesOf[handle] == 0)
            continue;
        if (edgesOf[handle] != 6)
            return "handle " + number(handle) + " has " + number(edgesOf[handle]) + " edges";
        const Handle& proxy = m_pHandles[handle];
        if (proxy.m_uniqueId != handle)
            return "handle " + number(handle) + " has another number";
        for (int axis = 0; axis < 3; ++axis) {
            const bool inverted
                = m_pEdges[axis][proxy.m_minEdges[axis]].m_pos > m_pEdges[axis][proxy.m_maxEdges[axis]].m_pos;
            if (inverted != (proxy.m_minEdges[axis] > proxy.m_maxEdges[axis]))
                return "handle " + number(handle) + "'s edges are in the wrong order";
        }
        inUse[handle] = isOld[handle] = true;
        oldHandles.push_back(static_cast<unsigned short>(handle));
    }
    if (int(oldHandles.size()) != old)
        return "the axes hold " + number(int(oldHandles.size())) + " proxies, not " + number(old);

    // The batch: handles taken from the free list in turn, bounds as the
    // library's quantization leaves them, never inverted.
    for (int i = 0; i < count; ++i) {
        const Pending& made = pending[i];
        const unsigned short next = i + 1 < count ? pending[i + 1].handle : m_firstFreeHandle;
        if (made.handle == 0 || made.handle >= m_maxHandles || inUse[made.handle])
            return "batched proxy " + number(i) + " has a handle in use";
        if (m_pHandles[made.handle].GetNextFree() != next)
            return "batched proxy " + number(i) + " was not taken from the free list in turn";
        for (int axis = 0; axis < 3; ++axis)
            if (made.at.min[axis] > made.at.max[axis] || (made.at.min[axis] & 1) || !(made.at.max[axis] & 1))
                return "batched proxy " + number(i) + " has bounds the batch does not take";
        inUse[made.handle] = true;
    }

    // The free list: every handle not in use, once, ending in 0.
    int free = 0;
    for (unsigned short handle = m_firstFreeHandle; handle != 0; handle = m_pHandles[handle].GetNextFree()) {
        if (handle >= m_maxHandles || inUse[handle])
            return "the free list holds a handle in use, or loops";
        inUse[handle] = true;
        ++free;
    }
    if (free + m_numHandles != m_maxHandles - 1)
        return "the free list misses " + number(m_maxHandles - 1 - m_numHandles - free) + " handles";

    // The pair cache: each pair once, between two proxies on the axes whose
    // filters meet and, unless one of them is inverted, that overlap there.
    // A proxy moving past an inverted one adds the pair at one of its edges
    // and removes it at the other, as it meets them, so what pairs an
    // inverted proxy keeps depends on the way things came; the comparison
    // with the library's own insertion checks those.
    auto meet = [this](unsigned short a, unsigned short b) {
        const Handle &p = m_pHandles[a], &q = m_pHandles[b];
        return filtersMeet(p.m_collisionFilterGroup, p.m_collisionFilterMask, q.m_collisionFilterGroup,
                           q.m_collisionFilterMask);
    };
    std::vector<bool> inverted(m_maxHandles, false);
    for (unsigned short handle : oldHandles) {
        const Handle& proxy = m_pHandles[handle];
        for (int axis = 0; axis < 3; ++axis)
            if (proxy.m_minEdges[axis] > proxy.m_maxEdges[axis])
                inverted[handle] = true;
    }
    btOverlappingPairCache* cache = m_pairCache;
    const int pairs = cache->getNumOverlappingPairs();
    if (pairBound && pairs > pairBound->bound())
        return "the pair cache holds more than its bound";
    int uprightPairs = 0;
    btBroadphasePair* pairArray = pairs ? cache->getOverlappingPairArrayPtr() : nullptr;
    for (int i = 0; i < pairs; ++i) {
        const btBroadphasePair& pair = pairArray[i];
        const int a = pair.m_pProxy0->getUid(), b = pair.m_pProxy1->getUid();
        if (a <= 0 || b <= 0 || a >= m_maxHandles || b >= m_maxHandles || !isOld[a] || !isOld[b]
            || pair.m_pProxy0 != m_pHandles + a || pair.m_pProxy1 != m_pHandles + b)
            return "pair " + number(i) + " names a proxy not on the axes";
        if (cache->findPair(pair.m_pProxy0, pair.m_pProxy1) != &pair)
            return "pair " + number(i) + " is not found where it is";
        const auto p = static_cast<unsigned short>(a), q = static_cast<unsigned short>(b);
        if (!meet(p, q))
            return "pair " + number(i) + " is of proxies whose filters do not meet";
        if (inverted[p] || inverted[q])
            continue;
        ++uprightPairs;
        if (!overlapOnAxes(boundsOf(p), boundsOf(q), 3))
            return "pair " + number(i) + " is of proxies " + describe(p) + " and " + describe(q)
                   + ", which do not overlap";
    }
    // And every overlap of upright proxies is a pair, where no bound has
    // cut any: found along axis 0, each proxy against those open where it
    // begins.
    if (pairsMatchOverlaps) {
        int overlaps = 0;
        std::vector<unsigned short> open;
        const Edge* axis0 = m_pEdges[0];
        for (int i = 1; i <= 2 * old; ++i) {
            const unsigned short handle = axis0[i].m_handle;
            if (inverted[handle])
                continue;
            if (axis0[i].IsMax()) {
                open.erase(std::find(open.begin(), open.end(), handle));
                continue;
            }
            for (unsigned short other : open) {
                if (!overlapOnAxes(boundsOf(handle), boundsOf(other), 3) || !meet(handle, other))
                    continue;
                ++overlaps;
                if (!cache->findPair(m_pHandles + handle, m_pHandles + other))
                    return "proxies " + describe(handle) + " and " + describe(other) + " overlap with no pair";
            }
            open.push_back(handle);
        }
        if (overlaps != uprightPairs)
            return number(overlaps) + " overlaps but " + number(uprightPairs) + " pairs";
    }

    // The grid, while a batch fills it: every proxy filed where a search
    // for it looks, with its bounds and place, and the batch's edges counted.
    if (!gridFilled)
        return count == 0 ? "" : "a batch is pending without its grid";
    const Grid& found = *candidates;
    if (found.proxiesPresent() != std::size_t(m_numHandles))
        return "the grid holds " + number(int(found.proxiesPresent())) + " proxies, not " + number(m_numHandles);
    auto filed = [&found](unsigned short handle, const Bounds& at, int place) {
        const Bounds& there = found.bounds[handle];
        return found.place[handle] == place && std::equal(at.min, at.min + 3, there.min)
               && std::equal(at.max, at.max + 3, there.max) && found.files(handle, at);
    };
    for (unsigned short handle : oldHandles)
        if (!filed(handle, boundsOf(handle), -1))
            return "the grid does not file proxy " + number(handle) + " as it is";
    for (int i = 0; i < count; ++i)
        if (!filed(pending[i].handle, pending[i].at, i))
            return "the grid does not file batched proxy " + number(i) + " as it is";
    if (found.newEdgesCounted() != 2 * count)
        return "the grid counts " + number(found.newEdgesCounted()) + " new edges, not " + number(2 * count);
    return "";
}
