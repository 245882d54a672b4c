// The broadphase made, its check that the library is laid out and built as
// proven, and the start-up comparison of a small batch with the library's
// own insertion.

#include "physics/SceneBroadphase.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>

#include "physics/BatchGrid.h"
#include "physics/PairBound.h"
#include "physics/ProvenLibrary.h"
#include "physics/StateBytes.h"

#include <cstdint>
#include <string>
#include <vector>

SceneBroadphase::SceneBroadphase(const btVector3& worldMin, const btVector3& worldMax, unsigned short maxHandles)
    : SceneBroadphase(worldMin, worldMax, maxHandles, Scratch{})
{
    proven = proven && batchMatchesLibrary();
}

SceneBroadphase::SceneBroadphase(const btVector3& worldMin, const btVector3& worldMax, unsigned short maxHandles,
                                 Scratch)
    : btAxisSweep3(worldMin, worldMax, maxHandles, nullptr, false)
{
    knownLayout = checkLayout(worldMin, worldMax, maxHandles);
    proven = knownLayout && physicsLibraryIsProven();
    rayLeaves.resize(m_maxHandles);
    rayLeafOf.assign(m_maxHandles, nullptr);
    owesRayTree.assign(m_maxHandles, false);
}

// The bound is the pair cache's filter, which the library's own interface
// offers: it holds on any library, through the library's own accessor.
SceneBroadphase::~SceneBroadphase()
{
    if (pairBound)
        btAxisSweep3::getOverlappingPairCache()->setOverlapFilterCallback(nullptr);
    delete pairBound;
    delete candidates;
}


// The library's constructor (compiled into the library) has just written
// these fields; reading each back through the header's layout finds any
// field out of place.
bool SceneBroadphase::checkLayout(const btVector3& worldMin, const btVector3& worldMax,
                                  unsigned short maxHandles) const
{
    const unsigned short slots = static_cast<unsigned short>(maxHandles + 1);
    if (m_bpHandleMask != 0xfffe || m_handleSentinel != 0xffff)
        return false;
    if (m_maxHandles != slots || m_numHandles != 0 || m_firstFreeHandle != 1)
        return false;
    if (!(m_worldAabbMin == worldMin) || !(m_worldAabbMax == worldMax))
        return false;
    if (!m_pairCache || !m_ownsPairCache || m_userPairCallback || m_invalidPair != 0 || !m_raycastAccelerator)
        return false;
    if (m_pairCache->getOverlapFilterCallback() || m_pairCache->getNumOverlappingPairs() != 0)
        return false;
    // The ray-test tree, as the library's constructor made it: adding no
    // pairs of its own, empty, at its first stage, with no prediction.
    const btDbvtBroadphase& tree = *m_raycastAccelerator;
    if (!tree.m_deferedcollide || tree.m_releasepaircache || tree.m_paircache != m_nullPairCache
        || tree.m_stageCurrent != 0 || tree.m_prediction != 0 || !tree.m_needcleanup)
        return false;
    for (const btDbvt& set : tree.m_sets)
        if (set.m_root || set.m_leaves != 0)
            return false;
    for (const btDbvtProxy* root : tree.m_stageRoots)
        if (root)
            return false;
    for (int axis = 0; axis < 3; ++axis) {
        const Edge* axisEdges = m_pEdges[axis];
        if (m_pHandles[0].m_minEdges[axis] != 0 || m_pHandles[0].m_maxEdges[axis] != 1)
            return false;
        if (axisEdges[0].m_pos != 0 || axisEdges[0].m_handle != 0)
            return false;
        if (axisEdges[1].m_pos != m_handleSentinel || axisEdges[1].m_handle != 0)
            return false;
    }
    for (unsigned short handle = 1; handle < slots; ++handle) {
        const unsigned short next = handle + 1 < slots ? static_cast<unsigned short>(handle + 1) : 0;
        if (m_pHandles[handle].GetNextFree() != next)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The start-up comparison: the same proxies made, moved and destroyed in a
// small broadphase of this kind, inserted in a batch, and in the library's
// own, which must then hold the same bytes.

namespace {

using stateBytes::put;

void putTree(std::string& out, const btDbvtNode* node)
{
    if (!node) {
        put(out, '-');
        return;
    }
    put(out, node->volume.Mins());
    put(out, node->volume.Maxs());
    if (node->isleaf()) {
        put(out, static_cast<const btBroadphaseProxy*>(node->data)->m_clientObject);
        return;
    }
    putTree(out, node->childs[0]);
    putTree(out, node->childs[1]);
}

struct Recorder : btBroadphaseRayCallback
{
    bool process(const btBroadphaseProxy* proxy) override
    {
        met.push_back(proxy->m_clientObject);
        return true;
    }
    std::vector<void*> met;
};

struct Layout : SceneBroadphase
{
    // The library's fields, named through this class, read in any sweep.
    static std::string stateOf(btAxisSweep3& sweep)
    {
        std::string out;
        // What queries hand on, in their order (first: a query brings
        // the ray-test proxies' bounds up to date).
        for (int i = 0; i < 6; ++i) {
            const btVector3 from(-9.0f + 3 * i, 9, -7.5f), to(7.0f - 2 * i, -9, 8.0f);
            Recorder ray;
            const btVector3 direction = (to - from).normalized();
            for (int axis = 0; axis < 3; ++axis) {
                ray.m_rayDirectionInverse[axis] = direction[axis] == 0 ? BT_LARGE_FLOAT : 1 / direction[axis];
                ray.m_signs[axis] = ray.m_rayDirectionInverse[axis] < 0;
            }
            ray.m_lambda_max = direction.dot(to - from);
            sweep.rayTest(from, to, ray);
            Recorder box;
            sweep.aabbTest(btVector3(-6.0f + 2 * i, -2, -3), btVector3(-2.0f + 2 * i, 2, 1), box);
            put(out, ray.met.size());
            put(out, box.met.size());
            for (void* met : ray.met)
                put(out, met);
            for (void* met : box.met)
                put(out, met);
        }
        const unsigned short used = sweep.*(&Layout::m_numHandles);
        put(out, used);
        for (unsigned short free = sweep.*(&Layout::m_firstFreeHandle); free != 0;
             free = sweep.getHandle(free)->GetNextFree())
            put(out, free);
        for (int axis = 0; axis < 3; ++axis) {
            const Edge* axisEdges = (sweep.*(&Layout::m_pEdges))[axis];
            for (int i = 0; i <= 2 * used + 1; ++i) {
                put(out, axisEdges[i].m_pos);
                put(out, axisEdges[i].m_handle);
                const Handle* handle = sweep.getHandle(axisEdges[i].m_handle);
                put(out, handle->m_minEdges[axis]);
                put(out, handle->m_maxEdges[axis]);
            }
        }
        btOverlappingPairCache* cache = sweep.*(&Layout::m_pairCache);
        const btBroadphasePairArray& pairs = cache->getOverlappingPairArray();
        put(out, pairs.size());
        for (int i = 0; i < pairs.size(); ++i) {
            put(out, pairs[i].m_pProxy0->getUid());
            put(out, pairs[i].m_pProxy1->getUid());
        }
        const btDbvtBroadphase& tree = *(sweep.*(&Layout::m_raycastAccelerator));
        putTree(out, tree.m_sets[0].m_root);
        putTree(out, tree.m_sets[1].m_root);
        for (int i = 1; i <= 2 * used; ++i) {
            const Handle* handle = sweep.getHandle((sweep.*(&Layout::m_pEdges))[0][i].m_handle);
            put(out, handle->m_aabbMin);
            put(out, handle->m_aabbMax);
            put(out, handle->m_dbvtProxy->m_aabbMin);
            put(out, handle->m_dbvtProxy->m_aabbMax);
        }
        return out;
    }
};

// Awkward bounds where the batch's own work differs most from the sort's:
// boxes on one point, sharing edges, nested, flat, inverted, large, and
// reaching out of the world.
void awkwardBounds(int i, btVector3& aabbMin, btVector3& aabbMax)
{
    unsigned seed = 2654435761u * unsigned(i + 1);
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 8) & 0xffff) / 65536.0f;
    };
    const btVector3 at(next() * 12 - 6, next() * 8 - 4, next() * 12 - 6);
    static const float sizes[] = {0.5f, 1, 0, -0.75f, 2.5f, 40, 0.25f, 1};
    const float size = sizes[i % 8];
    const btVector3 half(size * 0.5f, size * (0.25f + next()), size * 0.5f);
    if (i % 5 == 3) { // on a box made before
        awkwardBounds(i - 3, aabbMin, aabbMax);
        return;
    }
    aabbMin = at - half;
    aabbMax = at + half;
    if (i % 7 == 6) // one edge where another box has one
        aabbMin.setX(float(int(at.x())));
}

} // namespace

bool SceneBroadphase::batchMatchesLibrary()
{
    static const bool matches = [] {
        const btVector3 worldMin(-64, -64, -64), worldMax(64, 64, 64);
        constexpr unsigned short slots = 64;
        SceneBroadphase own(worldMin, worldMax, slots, Scratch{});
        btAxisSweep3 library(worldMin, worldMax, slots, nullptr, false);
        if (!own.proven)
            return false;
        std::vector<btBroadphaseProxy*> ownProxies, libraryProxies;
        std::vector<btVector3> lows, highs; // the sweep gives bounds only once they were set
        auto make = [&](int from, int to) {
            own.openBatch();
            for (int i = from; i < to; ++i) {
                btVector3 aabbMin, aabbMax;
                awkwardBounds(i, aabbMin, aabbMax);
                void* user = reinterpret_cast<void*>(std::uintptr_t(i + 1));
                const int group = i % 4 == 0 ? btBroadphaseProxy::StaticFilter : btBroadphaseProxy::DefaultFilter;
                const int mask = i % 4 == 0 ? btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter
                                            : btBroadphaseProxy::AllFilter;
                lows.push_back(aabbMin);
                highs.push_back(aabbMax);
                ownProxies.push_back(own.createProxy(aabbMin, aabbMax, BOX_SHAPE_PROXYTYPE, user, group, mask, nullptr));
                libraryProxies.push_back(
                    library.createProxy(aabbMin, aabbMax, BOX_SHAPE_PROXYTYPE, user, group, mask, nullptr));
            }
            own.closeBatch();
        };
        // Moves that stay inside the ray-test leaves, that leave them, and
        // that jump far away.
        auto move = [&](float by) {
            for (std::size_t i = 0; i < ownProxies.size(); ++i) {
                if (!ownProxies[i])
                    continue;
                const btVector3 shift = i % 5 == 0 ? btVector3(by * 400, 0, 0)
                                        : i % 3 == 0 ? btVector3(0, by * 2, by)
                                                     : btVector3(by * 0.1f, -by * 0.05f, 0);
                lows[i] += shift;
                highs[i] += shift;
                own.setAabb(ownProxies[i], lows[i], highs[i], nullptr);
                library.setAabb(libraryProxies[i], lows[i], highs[i], nullptr);
            }
        };
        make(0, 12);
        make(12, 44);
        std::string ownState = Layout::stateOf(own);
        bool same = ownState == Layout::stateOf(library);
        move(0.2f);
        move(-0.1f);
        move(-0.1f);
        move(0.2f); // back into a volume the tree has since left
        same = same && Layout::stateOf(own) == Layout::stateOf(library);
        for (std::size_t i = 2; i < ownProxies.size(); i += 3) {
            own.destroyProxy(ownProxies[i], nullptr);
            library.destroyProxy(libraryProxies[i], nullptr);
            ownProxies[i] = libraryProxies[i] = nullptr;
        }
        make(44, 60);
        move(0.05f);
        same = same && Layout::stateOf(own) == Layout::stateOf(library) && own.batchesApplied() >= 3
               && own.rayTreeSkips() > 0;
        // A sweep going away leaves its ray-test proxies behind.
        for (std::size_t i = 0; i < ownProxies.size(); ++i)
            if (ownProxies[i]) {
                own.destroyProxy(ownProxies[i], nullptr);
                library.destroyProxy(libraryProxies[i], nullptr);
            }
        return same;
    }();
    return matches;
}
