#pragma once

// The bound on overlapping pairs: the pair cache's filter, and the bracket
// of one sort pass it is checked after. Shared by the broadphase's files.

#include "physics/ProxyTests.h"
#include "physics/SceneBroadphase.h"

#include <cassert>
#include <utility>
#include <vector>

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
