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
#include "physics/BatchGrid.h"
#include "physics/PairBound.h"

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

// Where an edge comes on its axis, as a number that sorts the same way:
// position, then old edges before new ones, then the old edge's index or the
// new proxy's place in the batch.
std::uint64_t edgeKey(unsigned short position, bool isNew, int indexOrPlace)
{
    return std::uint64_t(position) << 33 | std::uint64_t(isNew) << 32 | std::uint32_t(indexOrPlace);
}

} // namespace

// ---------------------------------------------------------------------------
// The batch

void SceneBroadphase::openBatch()
{
    batchOpen = batchesAllowed && proven;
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
    if (!proven || m_pairCache->hasDeferredRemoval() || count > m_numHandles || count >= m_maxHandles)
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
// Everything that reads the broadphase sees the batch applied.

void SceneBroadphase::destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher)
{
    applyBatch();
    forgetRayLeaf(static_cast<unsigned short>(proxy->m_uniqueId));
    btAxisSweep3::destroyProxy(proxy, dispatcher);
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
    if (proven)
        applyBatch();
    return btAxisSweep3::getOverlappingPairCache();
}

const btOverlappingPairCache* SceneBroadphase::getOverlappingPairCache() const
{
    if (proven)
        const_cast<SceneBroadphase*>(this)->applyBatch();
    return btAxisSweep3::getOverlappingPairCache();
}

SceneBroadphase::Handle* SceneBroadphase::getHandle(unsigned short index)
{
    applyBatch();
    return btAxisSweep3::getHandle(index);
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
