/*
 * Wakes sleeping bodies around changed ones by two routes: recorded contact pairs from the
 * dispatcher, and a box query in the broadphase, which also finds neighbours that have no
 * manifold.
 */
#include "physics/WakeTouching.h"

void wakeBodiesTouching(btDispatcher& dispatcher, const std::unordered_set<const btCollisionObject*>& changed)
{
    for (int i = 0, n = dispatcher.getNumManifolds(); i < n; ++i) {
        const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(i);
        const btCollisionObject* const bodies[2] = {manifold->getBody0(), manifold->getBody1()};
        // A changed body may be on either side of the pair, so both orders are tried.
        for (int side = 0; side < 2; ++side) {
            const btCollisionObject* other = bodies[1 - side];
            // Forced, a static body would count as awake, and its pairs with
            // sleeping bodies would be looked at in every step.
            if (changed.count(bodies[side]) && !other->isStaticOrKinematicObject())
                const_cast<btCollisionObject*>(other)->activate(true);
        }
    }
}

void wakeBodiesOverlapping(btBroadphaseInterface& broadphase, const btCollisionObject& changed)
{
    struct Waker : btBroadphaseAabbCallback
    {
        bool process(const btBroadphaseProxy* proxy) override
        {
            auto* other = static_cast<btCollisionObject*>(proxy->m_clientObject);
            // The box can also find the changed body itself; when that is static, this test passes
            // over it.
            if (other && !other->isStaticOrKinematicObject())
                other->activate(true);
            return true;
        }
    } waker;
    btVector3 low, high;
    // Computed afresh from the shape and current transform, so it doesn't depend on bounds the
    // broadphase stored earlier.
    changed.getCollisionShape()->getAabb(changed.getWorldTransform(), low, high);
    const btVector3 threshold(gContactBreakingThreshold, gContactBreakingThreshold, gContactBreakingThreshold);
    // With a threshold of 0.02, an extent from 0 to 1 is searched from -0.02 to 1.02.
    broadphase.aabbTest(low - threshold, high + threshold, waker);
}
