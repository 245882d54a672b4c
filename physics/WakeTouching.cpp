#include "physics/WakeTouching.h"

void wakeBodiesTouching(btDispatcher& dispatcher, const btCollisionObject& body)
{
    for (int i = 0, n = dispatcher.getNumManifolds(); i < n; ++i) {
        const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(i);
        const btCollisionObject* other = nullptr;
        if (manifold->getBody0() == &body)
            other = manifold->getBody1();
        else if (manifold->getBody1() == &body)
            other = manifold->getBody0();
        // Forced, a static body would count as awake, and its pairs with
        // sleeping bodies would be looked at in every step.
        if (other && !other->isStaticOrKinematicObject())
            const_cast<btCollisionObject*>(other)->activate(true);
    }
}
