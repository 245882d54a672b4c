// Letting go of every proxy at once, as the library's one-by-one removal
// would leave the sweep, and the world's removal of all its bodies built on it.

#include "physics/SceneBroadphase.h"

#include <vector>

// Whether the proxies of `objects` are each a distinct handle in use, each
// owned by its object, and together all of them.
bool SceneBroadphase::holdsExactly(const btCollisionObjectArray& objects) const
{
    const int count = objects.size();
    if (count == 0 || count != m_numHandles)
        return false;
    const int lastEdge = 2 * count;
    std::vector<bool> seen(m_maxHandles, false);
    for (int i = 0; i < count; ++i) {
        const auto* handle = static_cast<const Handle*>(objects[i]->getBroadphaseHandle());
        if (handle <= m_pHandles || handle >= m_pHandles + m_maxHandles)
            return false;
        const int id = int(handle - m_pHandles);
        if (handle->m_uniqueId != id || handle->m_clientObject != objects[i] || seen[id])
            return false;
        for (int axis = 0; axis < 3; ++axis) {
            const int min = handle->m_minEdges[axis], max = handle->m_maxEdges[axis];
            if (min < 1 || min >= max || max > lastEdge)
                return false;
            if (m_pEdges[axis][min].m_handle != id || m_pEdges[axis][max].m_handle != id)
                return false;
        }
        seen[id] = true;
    }
    return true;
}

namespace {

struct RemoveEveryPair : btOverlapCallback
{
    bool processOverlap(btBroadphasePair&) override { return true; }
};

} // namespace

bool SceneBroadphase::releaseAll(const btCollisionObjectArray& objects, btDispatcher* dispatcher)
{
    applyBatch();
    // With deferred removal the one-by-one path leaves stale pairs behind
    // for a later step to drop; emptying the cache now would differ.
    if (!onePassAllowed || !proven || m_pairCache->hasDeferredRemoval() || !holdsExactly(objects))
        return false;

    // Every pair is between two of these proxies, and all of them go.
    RemoveEveryPair removeEveryPair;
    m_pairCache->processAllOverlappingPairs(&removeEveryPair, dispatcher);
    if (m_pairCache->getNumOverlappingPairs() != 0)
        return false; // the one-by-one path still ends in the same state

    // As removeHandle leaves it for each proxy: the ray-test proxy
    // destroyed, the handle on the front of the free list.
    for (int i = 0; i < objects.size(); ++i) {
        auto* handle = static_cast<Handle*>(objects[i]->getBroadphaseHandle());
        if (m_raycastAccelerator)
            m_raycastAccelerator->destroyProxy(handle->m_dbvtProxy, dispatcher);
        freeHandle(static_cast<unsigned short>(handle->m_uniqueId));
        objects[i]->setBroadphaseHandle(nullptr);
    }
    // Once the last proxy has gone, each axis holds its two sentinels only.
    for (int axis = 0; axis < 3; ++axis) {
        m_pHandles[0].m_maxEdges[axis] = 1;
        m_pEdges[axis][1].m_pos = m_handleSentinel;
        m_pEdges[axis][1].m_handle = 0;
    }
    forgetRayLeaves();
    ++releases;
    return true;
}

namespace {

// Whether the world holds exactly the listed bodies, in the list's order.
bool listsEveryObject(const btDiscreteDynamicsWorld& world, const irr::core::list<btRigidBody*>& bodies)
{
    const btCollisionObjectArray& objects = world.getCollisionObjectArray();
    if (objects.size() != int(bodies.size()))
        return false;
    int index = 0;
    for (btRigidBody* body : bodies) {
        if (objects[index] != body || body->getWorldArrayIndex() != index)
            return false;
        ++index;
    }
    return true;
}

} // namespace

namespace {

// Freed handles go onto the front of the free list, so a world emptied
// oldest first hands its handles out again newest first. The pair of two
// bodies then names them the other way round, which swaps them in their
// collision algorithm and changes the last bits of the solver's results: a
// rebuilt scene would move otherwise than the same scene after a start. Once
// no handle is in use, the library's resetPool lays the free list out as its
// constructor did.
void restartHandleNumbers(btDiscreteDynamicsWorld& world)
{
    if (world.getNumCollisionObjects() == 0)
        world.getBroadphase()->resetPool(world.getDispatcher());
}

void removeOneByOne(btDiscreteDynamicsWorld& world, const irr::core::list<btRigidBody*>& bodies)
{
    for (btRigidBody* body : bodies)
        world.removeRigidBody(body);
}

} // namespace

void removeAllBodies(btDiscreteDynamicsWorld& world, const irr::core::list<btRigidBody*>& bodies)
{
    auto* sweep = dynamic_cast<SceneBroadphase*>(world.getBroadphase());
    if (!sweep || !listsEveryObject(world, bodies)
        || !sweep->releaseAll(world.getCollisionObjectArray(), world.getDispatcher())) {
        removeOneByOne(world, bodies);
        restartHandleNumbers(world);
        return;
    }
    // Without a broadphase proxy, removeRigidBody only takes a body out of
    // the world's arrays; once all are out, the order they went in no longer
    // shows. The moving bodies' array is searched from its front, so taking
    // its first entry each time keeps every search to one step (oldest
    // first, each search would pass over a quarter of the array on average).
    btAlignedObjectArray<btRigidBody*>& moving = world.getNonStaticRigidBodies();
    for (int left = moving.size(); left > 0 && moving.size() == left; --left)
        world.removeRigidBody(moving[0]);
    for (btRigidBody* body : bodies)
        if (body->getWorldArrayIndex() >= 0)
            world.removeRigidBody(body);
    restartHandleNumbers(world);
}
