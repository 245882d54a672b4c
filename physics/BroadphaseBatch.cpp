// SceneBroadphase's batched insertion and its count of overlapping pairs.
//
// The library inserts a proxy by appending its edges at the top of each axis
// and sorting them down into place: on axes 0 and 1 with no pair calls, then
// on axis 2 the min edge, which adds a pair with every proxy whose max edge
// it passes and that overlaps the new one on axes 0 and 1, then the max
// edge, which removes the pair again with every such proxy whose min edge it
// passes. A min position is even and a max position odd, so "overlaps" is a
// plain comparison of positions, and the edges passed are those above the
// new edge's position, met from the top down: old edges before new ones of
// the same position, each group in its order on the axis. The batch finds
// those proxies as each new one arrives, replays the pair calls in that
// order when it is applied, and then merges the new edges into each axis.

#include "physics/SceneBroadphase.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// A batch holds at most this many calls to replay; past it, it is applied
// and a new one begins. Only proxies laid out against the order they are
// made (a row made from its far end) come near it.
constexpr std::size_t maxReplayedCalls = std::size_t(1) << 22;

// What a batch may cost beyond the library's sorts before it gives up: the
// merge and the sorting of a small batch, whose sorts cost next to nothing.
constexpr std::size_t minimumBatchWork = std::size_t(1) << 14;

bool isFinite(const btVector3& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

// Where an edge comes on its axis, as a number that sorts the same way:
// position, then old edges before new ones, then the old edge's index or the
// new proxy's place in the batch.
std::uint64_t edgeKey(unsigned short position, bool isNew, int indexOrPlace)
{
    return std::uint64_t(position) << 33 | std::uint64_t(isNew) << 32 | std::uint32_t(indexOrPlace);
}

bool filtersMeet(int group0, int mask0, int group1, int mask1)
{
    return (group0 & mask1) != 0 && (group1 & mask0) != 0;
}

} // namespace

// ---------------------------------------------------------------------------
// The candidates' grid: every proxy present, by the cells of 128 quantized
// units (about 4 units of the world) its bounds cover. A proxy covering more
// than a few cells on an axis is kept in a list that every search walks.

class SceneBroadphase::Grid
{
public:
    explicit Grid(int handleSlots)
        : bounds(handleSlots), place(handleSlots, -1), stamps(handleSlots, 0),
          columnTop(std::size_t(cellsPerAxis) * cellsPerAxis, -1)
    {
        for (auto& axis : newEdges)
            axis.assign(std::size_t(1) << 16 | 1, 0);
        keys.assign(1024, 0);
        heads.assign(1024, -1);
    }

    // Empties the grid for the next batch, keeping its memory: what a small
    // scene's batch would take longer to allocate and clear than to use.
    void clear()
    {
        for (unsigned short handle : present)
            if (place[handle] >= 0) {
                countNewEdges(bounds[handle], -1);
                place[handle] = -1;
            }
        walked = 0;
        for (std::size_t column : usedColumns)
            columnTop[column] = -1;
        for (std::size_t at : usedSlots) {
            keys[at] = 0;
            heads[at] = -1;
        }
        present.clear();
        large.clear();
        usedColumns.clear();
        usedSlots.clear();
        entries.clear();
        used = 0;
    }

    void insert(unsigned short handle, const Bounds& at, int placeInBatch)
    {
        bounds[handle] = at;
        place[handle] = placeInBatch;
        present.push_back(handle);
        if (placeInBatch >= 0)
            countNewEdges(at, +1);
        int low[3], high[3];
        if (!cellsOf(at, low, high)) {
            large.push_back(handle);
            return;
        }
        for (int x = low[0]; x <= high[0]; ++x)
            for (int y = low[1]; y <= high[1]; ++y) {
                const std::size_t column = std::size_t(y) * cellsPerAxis + x;
                short& top = columnTop[column];
                if (top < 0)
                    usedColumns.push_back(column);
                top = std::max<short>(top, short(high[2]));
                for (int z = low[2]; z <= high[2]; ++z) {
                    ++walked;
                    int& head = slot(cellKey(x, y, z));
                    entries.push_back({handle, head});
                    head = int(entries.size()) - 1;
                }
            }
    }

    // Calls `visit` once for every proxy whose cells meet those of `at` on
    // axes 0 and 1 and, on axis 2, from `at`'s lowest cell up to its highest
    // one, or to the top of the grid when `upward`.
    template <typename Visit>
    void search(const Bounds& at, bool upward, Visit visit)
    {
        if (++stamp == 0) {
            std::fill(stamps.begin(), stamps.end(), 0);
            stamp = 1;
        }
        auto once = [&](unsigned short handle) {
            if (stamps[handle] != stamp) {
                stamps[handle] = stamp;
                visit(handle);
            }
        };
        walked += large.size();
        for (unsigned short handle : large)
            once(handle);
        int low[3], high[3];
        if (!cellsOf(at, low, high)) {
            walked += present.size();
            for (unsigned short handle : present)
                once(handle);
            return;
        }
        for (int x = low[0]; x <= high[0]; ++x)
            for (int y = low[1]; y <= high[1]; ++y) {
                const int top = columnTop[std::size_t(y) * cellsPerAxis + x];
                const int last = upward ? top : std::min(top, high[2]);
                for (int z = low[2]; z <= last; ++z) {
                    const int* head = find(cellKey(x, y, z));
                    for (int entry = head ? *head : -1; entry >= 0; entry = entries[entry].next) {
                        ++walked;
                        once(entries[entry].handle);
                    }
                }
            }
    }

    std::vector<Bounds> bounds; // by handle, of every proxy present
    std::vector<int> place;     // by handle: its place in the batch, or -1 from before it
    // What searches and insertions have cost: entries walked and written.
    std::size_t walked = 0;

    // The new proxies' edges on each axis above a position.
    int newEdgesAbove(int axis, unsigned short position) const
    {
        int below = 0; // at or below
        for (int i = int(position) + 1; i > 0; i -= i & -i)
            below += newEdges[axis][i];
        return newEdgeCount - below;
    }
    void countNewEdges(const Bounds& at, int sign)
    {
        for (int axis = 0; axis < 3; ++axis)
            for (unsigned short position : {at.min[axis], at.max[axis]})
                for (int i = int(position) + 1; i < int(newEdges[axis].size()); i += i & -i)
                    newEdges[axis][i] += sign;
        newEdgeCount += 2 * sign;
    }

    // Whether `handle` is filed where a search for `at` looks: on the list
    // every search walks, or in every cell of its bounds.
    bool files(unsigned short handle, const Bounds& at) const
    {
        if (std::find(large.begin(), large.end(), handle) != large.end())
            return true;
        int low[3], high[3];
        if (!cellsOf(at, low, high))
            return false;
        for (int x = low[0]; x <= high[0]; ++x)
            for (int y = low[1]; y <= high[1]; ++y) {
                if (columnTop[std::size_t(y) * cellsPerAxis + x] < high[2])
                    return false;
                for (int z = low[2]; z <= high[2]; ++z) {
                    const int* head = find(cellKey(x, y, z));
                    int entry = head ? *head : -1;
                    while (entry >= 0 && entries[entry].handle != handle)
                        entry = entries[entry].next;
                    if (entry < 0)
                        return false;
                }
            }
        return true;
    }
    std::size_t proxiesPresent() const { return present.size(); }
    int newEdgesCounted() const { return newEdgeCount; }

private:
    static constexpr int shift = 7;
    static constexpr int cellsPerAxis = 1 << (16 - shift);
    static constexpr int maxSpan = 4;

    struct Entry
    {
        unsigned short handle;
        int next;
    };

    static bool cellsOf(const Bounds& at, int* low, int* high)
    {
        // Inverted bounds (min above max) meet whatever spans the gap
        // between their ends, so they take the cells from one end to the other.
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(at.min[axis], at.max[axis]) >> shift;
            high[axis] = std::max(at.min[axis], at.max[axis]) >> shift;
            if (high[axis] - low[axis] >= maxSpan)
                return false;
        }
        return true;
    }

    static std::uint32_t cellKey(int x, int y, int z)
    {
        return (std::uint32_t(z) << 18 | std::uint32_t(y) << 9 | std::uint32_t(x)) + 1;
    }

    std::size_t probe(std::uint32_t key) const
    {
        const std::size_t mask = keys.size() - 1;
        std::size_t at = (key * 2654435761u) & mask;
        while (keys[at] != 0 && keys[at] != key)
            at = (at + 1) & mask;
        return at;
    }

    const int* find(std::uint32_t key) const
    {
        const std::size_t at = probe(key);
        return keys[at] == key ? &heads[at] : nullptr;
    }

    int& slot(std::uint32_t key)
    {
        std::size_t at = probe(key);
        if (keys[at] == key)
            return heads[at];
        if (2 * (used + 1) > keys.size()) {
            grow();
            at = probe(key);
        }
        keys[at] = key;
        usedSlots.push_back(at);
        ++used;
        return heads[at];
    }

    void grow()
    {
        std::vector<std::uint32_t> oldKeys(keys.size() * 2, 0);
        std::vector<int> oldHeads(heads.size() * 2, -1);
        oldKeys.swap(keys);
        oldHeads.swap(heads);
        usedSlots.clear();
        for (std::size_t i = 0; i < oldKeys.size(); ++i)
            if (oldKeys[i] != 0) {
                const std::size_t at = probe(oldKeys[i]);
                keys[at] = oldKeys[i];
                heads[at] = oldHeads[i];
                usedSlots.push_back(at);
            }
    }

    std::vector<unsigned short> present, large;
    std::vector<unsigned> stamps;
    unsigned stamp = 0;
    std::vector<short> columnTop; // the highest cell on axis 2 in use, by cell on axes 0 and 1
    std::vector<std::size_t> usedColumns, usedSlots;
    std::vector<Entry> entries;
    std::vector<std::uint32_t> keys; // 0: empty
    std::vector<int> heads;
    std::size_t used = 0;
    std::vector<int> newEdges[3]; // a Fenwick tree over the positions, by axis
    int newEdgeCount = 0;
};

// ---------------------------------------------------------------------------
// The bound on pairs.
//
// The library's sort adds and removes pairs on its way: inserting a proxy,
// it adds a pair with everything whose max edge its min edge passes on the
// last axis and removes those whose min edge its max edge passes; moving
// one, each axis adds pairs from the proxy's old bounds on the others that
// a later axis removes. A cap checked as each pair comes would let those
// passing pairs fill the room and keep out the real ones, which then never
// come, although the world holds fewer than the bound. So the cap is
// checked once a sort pass is over: while it runs, every pair the filters
// allow goes in, and if the pass leaves more than the bound, the newest of
// the pairs it made are taken out again down to the bound. A pass adds at
// most two pairs per axis with each other proxy (an inverted one can be
// passed both ways), so only a pass that starts within that many of the
// bound notes what it adds.

class SceneBroadphase::PairBound : public btOverlapFilterCallback
{
public:
    PairBound(btOverlappingPairCache& cache, int maxPairs, int handleSlots)
        : cache(cache), maxPairs(maxPairs), mostAddedInAPass(6 * handleSlots)
    {
    }

    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override
    {
        if (!filtersMeet(proxy0->m_collisionFilterGroup, proxy0->m_collisionFilterMask,
                         proxy1->m_collisionFilterGroup, proxy1->m_collisionFilterMask))
            return false;
        // Outside a pass nothing adds pairs; should anything, this keeps the
        // cache bounded all the same.
        if (cache.getNumOverlappingPairs() >= maxPairs + mostAddedInAPass)
            return false;
        if (noting && !cache.findPair(proxy0, proxy1))
            added.push_back({proxy0, proxy1});
        return true;
    }

    void beginPass()
    {
        assert(cache.getNumOverlappingPairs() <= maxPairs);
        noting = cache.getNumOverlappingPairs() + mostAddedInAPass > maxPairs;
        added.clear();
    }

    void endPass(btOverlappingPairCallback* userCallback, btDispatcher* dispatcher)
    {
        assert(noting || cache.getNumOverlappingPairs() <= maxPairs);
        for (auto pair = added.rbegin(); pair != added.rend() && cache.getNumOverlappingPairs() > maxPairs; ++pair) {
            if (!cache.findPair(pair->first, pair->second))
                continue;
            cache.removeOverlappingPair(pair->first, pair->second, dispatcher);
            ++pairsCut;
            if (userCallback)
                userCallback->removeOverlappingPair(pair->first, pair->second, dispatcher);
        }
        noting = false;
        added.clear();
    }

    int bound() const { return maxPairs; }
    int cut() const { return pairsCut; }

private:
    btOverlappingPairCache& cache;
    const int maxPairs;
    const int mostAddedInAPass;
    bool noting = false;
    int pairsCut = 0;
    mutable std::vector<std::pair<btBroadphaseProxy*, btBroadphaseProxy*>> added;
};

// Brackets one sort pass of the library's (an insertion, a move, or a
// batched proxy's replayed calls) for the bound on pairs.
class SceneBroadphase::SortPass
{
public:
    SortPass(SceneBroadphase& sweep, btDispatcher* dispatcher) : sweep(sweep), dispatcher(dispatcher)
    {
        if (sweep.pairBound)
            sweep.pairBound->beginPass();
    }
    ~SortPass()
    {
        if (sweep.pairBound)
            sweep.pairBound->endPass(sweep.m_userPairCallback, dispatcher);
    }
    SortPass(const SortPass&) = delete;
    SortPass& operator=(const SortPass&) = delete;

private:
    SceneBroadphase& sweep;
    btDispatcher* dispatcher;
};

SceneBroadphase::~SceneBroadphase()
{
    if (pairBound)
        m_pairCache->setOverlapFilterCallback(nullptr);
    delete pairBound;
    delete candidates;
}

int SceneBroadphase::pairsCut() const
{
    return pairBound ? pairBound->cut() : 0;
}

void SceneBroadphase::limitPairs(int maxPairs)
{
    applyBatch();
    m_pairCache->setOverlapFilterCallback(nullptr);
    delete pairBound;
    pairBound = new PairBound(*m_pairCache, maxPairs, m_maxHandles);
    m_pairCache->setOverlapFilterCallback(pairBound);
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

namespace {

template <typename BoundsT>
bool overlapOnAxes(const BoundsT& a, const BoundsT& b, int axes)
{
    for (int axis = 0; axis < axes; ++axis)
        if (!(a.max[axis] > b.min[axis] && b.max[axis] > a.min[axis]))
            return false;
    return true;
}

} // namespace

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
    const int pairs = m_pairCache->getNumOverlappingPairs() + pendingPairs;
    return pairBound ? std::min(pairs, pairBound->bound()) : pairs;
}

int SceneBroadphase::pairsWith(const btVector3& aabbMin, const btVector3& aabbMax, int group, int mask)
{
    // Bounds the library cannot quantize, or a layout it is not known to
    // have, are left to the library as they are.
    if (!knownLayout || !isFinite(aabbMin) || !isFinite(aabbMax))
        return 0;
    Bounds at;
    quantizeBounds(aabbMin, aabbMax, at);
    if (!batchOpen || !gridFilled) {
        if (!m_raycastAccelerator)
            return pairsByScan(at, group, mask);
        catchUpRayTree();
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

// ---------------------------------------------------------------------------
// The batch

void SceneBroadphase::openBatch()
{
    batchOpen = batchesAllowed && knownLayout;
    searchOutgrewSort = false;
}

void SceneBroadphase::closeBatch()
{
    applyBatch();
    batchOpen = false;
    searchOutgrewSort = false;
}

SceneBroadphase::Grid& SceneBroadphase::grid()
{
    if (!candidates)
        candidates = new Grid(m_maxHandles);
    if (!gridFilled) {
        gridFilled = true;
        const Edge* axis0 = m_pEdges[0];
        for (int i = 1; i <= 2 * m_numHandles; ++i)
            if (axis0[i].IsMax())
                candidates->insert(axis0[i].m_handle, boundsOf(axis0[i].m_handle), -1);
    }
    return *candidates;
}

btBroadphaseProxy* SceneBroadphase::createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType,
                                                void* userPtr, int collisionFilterGroup, int collisionFilterMask,
                                                btDispatcher* dispatcher)
{
    Bounds at;
    bool batched = batchOpen && !searchOutgrewSort && m_firstFreeHandle != 0 && isFinite(aabbMin)
                   && isFinite(aabbMax) && (pending.empty() || dispatcher == batchDispatcher);
    if (batched) {
        quantizeBounds(aabbMin, aabbMax, at);
        batched = at.min[0] <= at.max[0] && at.min[1] <= at.max[1] && at.min[2] <= at.max[2];
    }
    // Filling the grid costs a pass over every proxy there is: a few bodies
    // added to a big world go in the library's way until their sorts would
    // have cost that much.
    if (batched && !gridFilled) {
        sortWorkBeforeGrid += sortWork(at);
        batched = sortWorkBeforeGrid >= 2 * std::size_t(m_numHandles);
    }
    if (!batched) {
        applyBatch();
        const SortPass pass(*this, dispatcher);
        return btAxisSweep3::createProxy(aabbMin, aabbMax, shapeType, userPtr, collisionFilterGroup,
                                         collisionFilterMask, dispatcher);
    }
    if (replay.size() > maxReplayedCalls)
        applyBatch();
    Grid& found = grid();

    // The edges the library's sort on axis 2 would pass with a pair call:
    // max edges above the new min edge, min edges above the new max edge, of
    // proxies that overlap the new one on axes 0 and 1.
    const int placeInBatch = int(pending.size());
    adds.clear();
    removes.clear();
    // A call for a pair the filters refuse changes nothing: the cache
    // refuses to add it, and removing it finds no pair (the proxy is new).
    // Only a callback of someone else's could see such calls.
    const btOverlapFilterCallback* filter = m_pairCache->getOverlapFilterCallback();
    const bool callsFilteredOut = !m_userPairCallback && (!filter || filter == pairBound);
    libraryWork += sortWork(at);
    int pairs = 0;
    found.search(at, true, [&](unsigned short other) {
        const Bounds& them = found.bounds[other];
        if (!overlapOnAxes(at, them, 2) || them.max[2] <= at.min[2])
            return;
        const Handle& proxy = m_pHandles[other];
        const bool meet = filtersMeet(collisionFilterGroup, collisionFilterMask, proxy.m_collisionFilterGroup,
                                      proxy.m_collisionFilterMask);
        if (!meet && callsFilteredOut)
            return;
        const int otherPlace = found.place[other];
        const bool isNew = otherPlace >= 0;
        adds.push_back({edgeKey(them.max[2], isNew, isNew ? otherPlace : proxy.m_maxEdges[2]), other});
        if (them.min[2] > at.max[2])
            removes.push_back({edgeKey(them.min[2], isNew, isNew ? otherPlace : proxy.m_minEdges[2]), other});
        else if (meet)
            ++pairs;
    });
    auto byKeyDescending = [](const Met& a, const Met& b) { return a.key > b.key; };
    std::sort(adds.begin(), adds.end(), byKeyDescending);
    std::sort(removes.begin(), removes.end(), byKeyDescending);
    Pending made;
    for (const Met& met : adds)
        replay.push_back(met.handle);
    made.addsEnd = int(replay.size());
    for (const Met& met : removes)
        replay.push_back(met.handle);
    made.removesEnd = int(replay.size());

    // As the library's addHandle, less the edges, then its createProxy.
    const unsigned short handle = allocHandle();
    Handle* proxy = m_pHandles + handle;
    proxy->m_uniqueId = handle;
    proxy->m_clientObject = userPtr;
    proxy->m_collisionFilterGroup = collisionFilterGroup;
    proxy->m_collisionFilterMask = collisionFilterMask;
    if (m_raycastAccelerator)
        proxy->m_dbvtProxy = m_raycastAccelerator->createProxy(aabbMin, aabbMax, shapeType, userPtr,
                                                               collisionFilterGroup, collisionFilterMask, dispatcher);

    made.handle = handle;
    made.at = at;
    made.aabbMin = aabbMin;
    made.aabbMax = aabbMax;
    pending.push_back(made);
    found.insert(handle, at, placeInBatch);
    pendingPairs += pairs;
    batchDispatcher = dispatcher;

    // Past what the library's sorts of these proxies would have cost, the
    // rest of the batch goes the library's way. A call to sort and replay
    // costs some times an entry walked or an edge the sort passes.
    const std::size_t batchWork = found.walked + 4 * (adds.size() + removes.size()) + 6 * std::size_t(m_numHandles);
    if (batchWork > libraryWork + minimumBatchWork) {
        searchOutgrewSort = true;
        ++outgrown;
    }
    return proxy;
}

// The edges the library's sort would pass inserting a proxy with these
// bounds: on each axis those above its min and above its max, the axis's
// own and the batch's new ones.
std::size_t SceneBroadphase::sortWork(const Bounds& at) const
{
    const int old = m_numHandles - int(pending.size());
    std::size_t work = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const Edge* first = m_pEdges[axis] + 1;
        const Edge* last = first + 2 * old;
        for (unsigned short position : {at.min[axis], at.max[axis]}) {
            const Edge* above = std::upper_bound(first, last, position,
                                                 [](unsigned short p, const Edge& edge) { return p < edge.m_pos; });
            work += std::size_t(last - above);
            if (gridFilled)
                work += std::size_t(candidates->newEdgesAbove(axis, position));
        }
    }
    return work;
}

void SceneBroadphase::applyBatch()
{
    if (pending.empty()) {
        dropBatch();
        return;
    }
    if (validating)
        noteFault("before a batch was applied", validate(pairsCut() == 0));
    if (batchIsSound()) {
        replayPairs();
        mergeEdges();
        ++applied;
    } else {
        declineBatch();
        ++declined;
    }
    dropBatch();
    if (validating)
        noteFault("after a batch was applied", validate(pairsCut() == 0));
}

void SceneBroadphase::noteFault(const char* when, const std::string& fault)
{
    if (firstFault.empty() && !fault.empty())
        firstFault = std::string(when) + ": " + fault;
}

void SceneBroadphase::dropBatch()
{
    pending.clear();
    replay.clear();
    pendingPairs = 0;
    sortWorkBeforeGrid = 0;
    libraryWork = 0;
    if (gridFilled)
        candidates->clear();
    gridFilled = false;
}

// Whether the batch and the axes are as the batch left them: handles taken
// in turn from the free list, sane bounds, each axis sorted between its
// sentinels.
bool SceneBroadphase::batchIsSound() const
{
    const int count = int(pending.size());
    if (!knownLayout || m_pairCache->hasDeferredRemoval() || count > m_numHandles || count >= m_maxHandles)
        return false;
    for (int i = 0; i < count; ++i) {
        const Pending& made = pending[i];
        const unsigned short next = i + 1 < count ? pending[i + 1].handle : m_firstFreeHandle;
        if (made.handle == 0 || made.handle >= m_maxHandles || m_pHandles[made.handle].GetNextFree() != next)
            return false;
        for (int axis = 0; axis < 3; ++axis)
            if (!(made.at.min[axis] <= made.at.max[axis]) || (made.at.min[axis] & 1) || !(made.at.max[axis] & 1))
                return false;
        if (made.removesEnd < made.addsEnd || (i > 0 && made.addsEnd < pending[i - 1].removesEnd))
            return false;
    }
    const int old = m_numHandles - count;
    for (int axis = 0; axis < 3; ++axis) {
        const Edge* axisEdges = m_pEdges[axis];
        const int top = 2 * old + 1;
        if (m_pHandles[0].m_maxEdges[axis] != top || axisEdges[0].m_pos != 0 || axisEdges[0].m_handle != 0
            || axisEdges[top].m_pos != m_handleSentinel || axisEdges[top].m_handle != 0)
            return false;
        for (int i = 1; i <= top; ++i)
            if (axisEdges[i].m_pos < axisEdges[i - 1].m_pos)
                return false;
    }
    return true;
}

// The library's own insertion, from the same handles in the same order.
void SceneBroadphase::declineBatch()
{
    m_firstFreeHandle = pending.front().handle;
    m_numHandles = static_cast<unsigned short>(m_numHandles - pending.size());
    for (const Pending& made : pending) {
        const Handle& proxy = m_pHandles[made.handle];
        const SortPass pass(*this, batchDispatcher);
        addHandle(made.aabbMin, made.aabbMax, proxy.m_clientObject, proxy.m_collisionFilterGroup,
                  proxy.m_collisionFilterMask, batchDispatcher);
    }
}

void SceneBroadphase::replayPairs()
{
    int call = 0;
    for (const Pending& made : pending) {
        Handle* proxy = m_pHandles + made.handle;
        const SortPass pass(*this, batchDispatcher);
        for (; call < made.addsEnd; ++call) {
            Handle* other = m_pHandles + replay[call];
            m_pairCache->addOverlappingPair(proxy, other);
            if (m_userPairCallback)
                m_userPairCallback->addOverlappingPair(proxy, other);
        }
        for (; call < made.removesEnd; ++call) {
            Handle* other = m_pHandles + replay[call];
            m_pairCache->removeOverlappingPair(proxy, other, batchDispatcher);
            if (m_userPairCallback)
                m_userPairCallback->removeOverlappingPair(proxy, other, batchDispatcher);
        }
    }
}

// The new edges go in among the old ones, each after the old edges of its
// position and after the new ones made before it, as the library's sort
// leaves them; then every handle learns where its edges are.
void SceneBroadphase::mergeEdges()
{
    const int count = int(pending.size());
    const int old = m_numHandles - count;
    const int top = 2 * m_numHandles + 1;
    std::vector<std::uint64_t> fresh(2 * std::size_t(count));
    for (int axis = 0; axis < 3; ++axis) {
        for (int place = 0; place < count; ++place) {
            fresh[2 * place] = std::uint64_t(pending[place].at.min[axis]) << 32 | std::uint32_t(place);
            fresh[2 * place + 1] = std::uint64_t(pending[place].at.max[axis]) << 32 | std::uint32_t(place);
        }
        std::sort(fresh.begin(), fresh.end());

        Edge* axisEdges = m_pEdges[axis];
        merged.resize(std::size_t(top) + 1);
        merged[0] = axisEdges[0];
        int fromOld = 1, fromNew = 0;
        const int lastOld = 2 * old;
        for (int out = 1; out < top; ++out) {
            const bool takeOld = fromNew == 2 * count
                                 || (fromOld <= lastOld && axisEdges[fromOld].m_pos <= (fresh[fromNew] >> 32));
            if (takeOld) {
                merged[out] = axisEdges[fromOld++];
            } else {
                merged[out].m_pos = static_cast<unsigned short>(fresh[fromNew] >> 32);
                merged[out].m_handle = pending[std::uint32_t(fresh[fromNew])].handle;
                ++fromNew;
            }
        }
        merged[top] = axisEdges[lastOld + 1];
        std::copy(merged.begin(), merged.end(), axisEdges);
        m_pHandles[0].m_maxEdges[axis] = static_cast<unsigned short>(top);
        for (int i = 1; i < top; ++i) {
            Handle& proxy = m_pHandles[axisEdges[i].m_handle];
            if (axisEdges[i].IsMax())
                proxy.m_maxEdges[axis] = static_cast<unsigned short>(i);
            else
                proxy.m_minEdges[axis] = static_cast<unsigned short>(i);
        }
    }
}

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

// ---------------------------------------------------------------------------
// Everything that reads the broadphase sees the batch applied.

void SceneBroadphase::destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher)
{
    applyBatch();
    forgetRayTreeLag(static_cast<unsigned short>(proxy->m_uniqueId));
    btAxisSweep3::destroyProxy(proxy, dispatcher);
}

void SceneBroadphase::setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                              btDispatcher* dispatcher)
{
    applyBatch();
    const SortPass pass(*this, dispatcher);
    if (!knownLayout || !m_raycastAccelerator || !rayTreeMayLag) {
        btAxisSweep3::setAabb(proxy, aabbMin, aabbMax, dispatcher);
        return;
    }
    // As the library's setAabb, less the ray-test tree's update.
    auto* handle = static_cast<Handle*>(proxy);
    handle->m_aabbMin = aabbMin;
    handle->m_aabbMax = aabbMax;
    const auto id = static_cast<unsigned short>(handle->m_uniqueId);
    updateHandle(id, aabbMin, aabbMax, dispatcher);
    rayTreeDispatcher = dispatcher;
    if (lagsInRayTree[id])
        return;
    // A handle freed and taken again before the tree catches up is listed
    // twice; catching up once the list is as long as there are handles keeps
    // it bounded.
    if (laggingInRayTree.size() >= lagsInRayTree.size())
        catchUpRayTree();
    lagsInRayTree[id] = true;
    laggingInRayTree.push_back(id);
}

void SceneBroadphase::catchUpRayTree()
{
    for (unsigned short id : laggingInRayTree) {
        if (!lagsInRayTree[id])
            continue;
        lagsInRayTree[id] = false;
        const Handle& handle = m_pHandles[id];
        m_raycastAccelerator->setAabb(handle.m_dbvtProxy, handle.m_aabbMin, handle.m_aabbMax, rayTreeDispatcher);
    }
    laggingInRayTree.clear();
}

void SceneBroadphase::forgetRayTreeLag(unsigned short id)
{
    if (id < lagsInRayTree.size())
        lagsInRayTree[id] = false;
}

void SceneBroadphase::getAabb(btBroadphaseProxy* proxy, btVector3& aabbMin, btVector3& aabbMax) const
{
    const_cast<SceneBroadphase*>(this)->applyBatch();
    btAxisSweep3::getAabb(proxy, aabbMin, aabbMax);
}

void SceneBroadphase::calculateOverlappingPairs(btDispatcher* dispatcher)
{
    applyBatch();
    btAxisSweep3::calculateOverlappingPairs(dispatcher);
}

void SceneBroadphase::rayTest(const btVector3& rayFrom, const btVector3& rayTo, btBroadphaseRayCallback& rayCallback,
                              const btVector3& aabbMin, const btVector3& aabbMax)
{
    applyBatch();
    catchUpRayTree();
    btAxisSweep3::rayTest(rayFrom, rayTo, rayCallback, aabbMin, aabbMax);
}

void SceneBroadphase::aabbTest(const btVector3& aabbMin, const btVector3& aabbMax, btBroadphaseAabbCallback& callback)
{
    applyBatch();
    catchUpRayTree();
    btAxisSweep3::aabbTest(aabbMin, aabbMax, callback);
}

void SceneBroadphase::resetPool(btDispatcher* dispatcher)
{
    applyBatch();
    // An empty world starts the batch's reckoning afresh.
    if (m_numHandles == 0)
        searchOutgrewSort = false;
    btAxisSweep3::resetPool(dispatcher);
}

btOverlappingPairCache* SceneBroadphase::getOverlappingPairCache()
{
    applyBatch();
    return m_pairCache;
}

const btOverlappingPairCache* SceneBroadphase::getOverlappingPairCache() const
{
    const_cast<SceneBroadphase*>(this)->applyBatch();
    return m_pairCache;
}

SceneBroadphase::Handle* SceneBroadphase::getHandle(unsigned short index)
{
    applyBatch();
    return btAxisSweep3::getHandle(index);
}

void SceneBroadphase::unQuantize(btBroadphaseProxy* proxy, btVector3& aabbMin, btVector3& aabbMax)
{
    applyBatch();
    btAxisSweep3::unQuantize(proxy, aabbMin, aabbMax);
}

bool SceneBroadphase::testAabbOverlap(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1)
{
    applyBatch();
    return btAxisSweep3::testAabbOverlap(proxy0, proxy1);
}

const SceneBroadphase::Edge* SceneBroadphase::edges(int axis)
{
    applyBatch();
    return m_pEdges[axis];
}

InsertionBatch::InsertionBatch(btDiscreteDynamicsWorld* world)
    : sweep(world ? dynamic_cast<SceneBroadphase*>(world->getBroadphase()) : nullptr)
{
    if (sweep)
        sweep->openBatch();
}

InsertionBatch::~InsertionBatch()
{
    if (sweep)
        sweep->closeBatch();
}
