#pragma once

// The bytes of a physics world's state that later steps and insertions
// read, for tests that compare two worlds: every body's motion and proxy,
// the sweep's live edges and free list, the pair cache's pairs in their
// order and its hash table, and the dispatcher's contacts.

#include <btBulletDynamicsCommon.h>

#include <string>

#include "physics/SceneBroadphase.h"
#include "physics/StateBytes.h"

namespace worldSnapshot {

using stateBytes::put;

struct Snapshot
{
    std::string bodies, sweep, pairs, pairHash;
};

// The pair cache's hash table and its chains, which the library keeps to
// itself. Links past the last pair are stale and never read again: a new
// pair writes its own.
struct HashedPairs : btHashedOverlappingPairCache
{
    // Named through this class, the protected members give pointers that
    // reach them in any such cache.
    static void put(std::string& out, btOverlappingPairCache* cache)
    {
        auto* hashed = dynamic_cast<btHashedOverlappingPairCache*>(cache);
        if (!hashed)
            return;
        const btAlignedObjectArray<int>& table = hashed->*(&HashedPairs::m_hashTable);
        const btAlignedObjectArray<int>& next = hashed->*(&HashedPairs::m_next);
        worldSnapshot::put(out, table.size());
        for (int i = 0; i < table.size(); ++i)
            worldSnapshot::put(out, table[i]);
        for (int i = 0; i < hashed->getNumOverlappingPairs(); ++i)
            worldSnapshot::put(out, next[i]);
    }
};

inline Snapshot snapshot(btDiscreteDynamicsWorld& world)
{
    Snapshot shot;
    auto& sweep = dynamic_cast<SceneBroadphase&>(*world.getBroadphase());

    // Every object in the world's order: motion, activation and its proxy.
    const btCollisionObjectArray& objects = world.getCollisionObjectArray();
    put(shot.bodies, objects.size());
    for (int i = 0; i < objects.size(); ++i) {
        const btRigidBody* body = btRigidBody::upcast(objects[i]);
        const btTransform& transform = body->getWorldTransform();
        for (int row = 0; row < 3; ++row)
            put(shot.bodies, transform.getBasis()[row]);
        put(shot.bodies, transform.getOrigin());
        put(shot.bodies, body->getLinearVelocity());
        put(shot.bodies, body->getAngularVelocity());
        put(shot.bodies, body->getActivationState());
        put(shot.bodies, body->getDeactivationTime());
        const auto* handle = static_cast<const SceneBroadphase::Handle*>(body->getBroadphaseHandle());
        put(shot.bodies, handle ? handle->getUid() : -1);
        if (handle) {
            put(shot.bodies, handle->m_minEdges);
            put(shot.bodies, handle->m_maxEdges);
        }
    }
    for (int i = 0; i < world.getNonStaticRigidBodies().size(); ++i)
        put(shot.bodies, world.getNonStaticRigidBodies()[i]->getWorldArrayIndex());

    // The sweep: its live edges on each axis and its free list, in order.
    const int handles = sweep.getNumHandles();
    put(shot.sweep, handles);
    for (int axis = 0; axis < 3; ++axis) {
        put(shot.sweep, sweep.getHandle(0)->m_maxEdges[axis]);
        for (int i = 0; i < 2 * handles + 2; ++i) {
            put(shot.sweep, sweep.edges(axis)[i].m_pos);
            put(shot.sweep, sweep.edges(axis)[i].m_handle);
        }
    }
    int steps = 0;
    for (unsigned short free = sweep.firstFreeHandle(); free != 0 && steps <= sweep.handleSlots(); ++steps) {
        put(shot.sweep, free);
        free = sweep.getHandle(free)->GetNextFree();
    }

    // The pairs in the cache's order, and the contacts the dispatcher keeps.
    btOverlappingPairCache* cache = world.getBroadphase()->getOverlappingPairCache();
    const int pairCount = cache->getNumOverlappingPairs();
    put(shot.pairs, pairCount);
    for (int i = 0; i < pairCount; ++i) {
        const btBroadphasePair& pair = cache->getOverlappingPairArrayPtr()[i];
        put(shot.pairs, pair.m_pProxy0->getUid());
        put(shot.pairs, pair.m_pProxy1->getUid());
        put(shot.pairs, pair.m_algorithm != nullptr);
    }
    HashedPairs::put(shot.pairHash, cache);
    btDispatcher* dispatcher = world.getDispatcher();
    put(shot.pairs, dispatcher->getNumManifolds());
    for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
        const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        put(shot.pairs, manifold->getBody0()->getWorldArrayIndex());
        put(shot.pairs, manifold->getBody1()->getWorldArrayIndex());
        put(shot.pairs, manifold->getNumContacts());
        for (int c = 0; c < manifold->getNumContacts(); ++c) {
            put(shot.pairs, manifold->getContactPoint(c).m_positionWorldOnB);
            put(shot.pairs, manifold->getContactPoint(c).m_appliedImpulse);
        }
    }
    return shot;
}

// "" when equal, else which part first differs and where.
inline std::string difference(const Snapshot& a, const Snapshot& b)
{
    const struct
    {
        const char* name;
        const std::string& x;
        const std::string& y;
    } parts[] = {{"bodies", a.bodies, b.bodies},
                 {"sweep", a.sweep, b.sweep},
                 {"pairs", a.pairs, b.pairs},
                 {"pair hash table", a.pairHash, b.pairHash}};
    for (const auto& part : parts) {
        if (part.x == part.y)
            continue;
        std::size_t at = 0;
        while (at < part.x.size() && at < part.y.size() && part.x[at] == part.y[at])
            ++at;
        return std::string(part.name) + " differ from byte " + std::to_string(at) + " of "
               + std::to_string(part.x.size()) + " / " + std::to_string(part.y.size());
    }
    return "";
}

} // namespace worldSnapshot

using worldSnapshot::difference;
using worldSnapshot::snapshot;
using worldSnapshot::Snapshot;
