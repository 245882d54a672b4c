// The ray-test tree's updates that would leave it as it is, left out.

#include "physics/PairBound.h"
#include "physics/SceneBroadphase.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>

// The tree's setAabb refits a proxy's leaf when the proxy is in the tree's
// fixed set, when the new bounds miss the leaf's volume (fitted exactly
// then), or when the volume does not contain them (fitted with the margin
// then). Otherwise it only keeps the bounds on its proxy and moves the proxy
// to the front of its stage's list, which the tree reads only when it
// searches pairs of its own (never, inside the sweep; so a proxy never joins
// the fixed set either). The leaf's volume changes only when the tree
// refits it, so a copy of it by handle, taken when the tree last had the
// proxy, tells without a look into the tree whether it would refit: a move
// that stays inside costs a read of that copy. The bounds the tree's proxy
// would keep are written before anything reads them. Bounds with a NaN are
// contained by no volume and go to the tree.

void SceneBroadphase::setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                              btDispatcher* dispatcher)
{
    applyBatch();
    const SortPass pass(*this, dispatcher);
    auto* handle = static_cast<Handle*>(proxy);
    const auto id = static_cast<unsigned short>(handle->m_uniqueId);
    if (proven && rayTreeSkipAllowed && m_raycastAccelerator && rayLeafOf[id] == handle->m_dbvtProxy) {
        const btDbvtVolume bounds = btDbvtVolume::FromMM(aabbMin, aabbMax);
        const btDbvtVolume& leaf = rayLeaves[id];
        if (Intersect(leaf, bounds) && leaf.Contain(bounds)) {
            // As the library's setAabb, less the tree's part.
            handle->m_aabbMin = aabbMin;
            handle->m_aabbMax = aabbMax;
            updateHandle(id, aabbMin, aabbMax, dispatcher);
            if (!owesRayTree[id]) {
                if (owingRayTree.size() >= owesRayTree.size()) // ids freed and taken again
                    payRayTree();
                owesRayTree[id] = true;
                owingRayTree.push_back(id);
            }
            ++skippedRayTreeMoves;
            return;
        }
    }
    // The tree reads its proxy's last bounds; then it has the proxy as the
    // library's own calls leave it.
    auto* rayProxy = static_cast<btDbvtProxy*>(handle->m_dbvtProxy);
    if (owesRayTree[id]) {
        owesRayTree[id] = false;
        rayProxy->m_aabbMin = handle->m_aabbMin;
        rayProxy->m_aabbMax = handle->m_aabbMax;
    }
    btAxisSweep3::setAabb(proxy, aabbMin, aabbMax, dispatcher);
    if (!proven || !rayTreeSkipAllowed || !m_raycastAccelerator || rayProxy->stage == btDbvtBroadphase::STAGECOUNT) {
        rayLeafOf[id] = nullptr;
        return;
    }
    rayLeaves[id] = rayProxy->leaf->volume;
    rayLeafOf[id] = rayProxy;
}

void SceneBroadphase::payRayTree()
{
    for (unsigned short id : owingRayTree) {
        if (!owesRayTree[id])
            continue;
        owesRayTree[id] = false;
        const Handle& handle = m_pHandles[id];
        handle.m_dbvtProxy->m_aabbMin = handle.m_aabbMin;
        handle.m_dbvtProxy->m_aabbMax = handle.m_aabbMax;
    }
    owingRayTree.clear();
}

void SceneBroadphase::forgetRayLeaf(unsigned short id)
{
    rayLeafOf[id] = nullptr;
    owesRayTree[id] = false;
}

void SceneBroadphase::forgetRayLeaves()
{
    std::fill(rayLeafOf.begin(), rayLeafOf.end(), nullptr);
    std::fill(owesRayTree.begin(), owesRayTree.end(), false);
    owingRayTree.clear();
}

void SceneBroadphase::rayTest(const btVector3& rayFrom, const btVector3& rayTo, btBroadphaseRayCallback& rayCallback,
                              const btVector3& aabbMin, const btVector3& aabbMax)
{
    applyBatch();
    payRayTree();
    btAxisSweep3::rayTest(rayFrom, rayTo, rayCallback, aabbMin, aabbMax);
}

void SceneBroadphase::aabbTest(const btVector3& aabbMin, const btVector3& aabbMax, btBroadphaseAabbCallback& callback)
{
    applyBatch();
    payRayTree();
    btAxisSweep3::aabbTest(aabbMin, aabbMax, callback);
}
