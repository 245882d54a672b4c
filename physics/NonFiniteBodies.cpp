#include "physics/NonFiniteBodies.h"

namespace {

bool liesWhollyOutside(const btVector3& bodyMin, const btVector3& bodyMax, const btVector3& worldMin,
                       const btVector3& worldMax)
{
    for (int axis = 0; axis < 3; ++axis)
        if (bodyMin[axis] > worldMax[axis] || bodyMax[axis] < worldMin[axis])
            return true;
    return false;
}

void stopNonFiniteBodies(btDynamicsWorld* world, btScalar)
{
    // Static bodies never move; a body that cannot move cannot break, nor
    // leave the world. Only a discrete world is ever given this callback.
    btVector3 worldMin, worldMax;
    world->getBroadphase()->getBroadphaseAabb(worldMin, worldMax);
    const btAlignedObjectArray<btRigidBody*>& moving
        = static_cast<btDiscreteDynamicsWorld*>(world)->getNonStaticRigidBodies();
    for (int i = 0; i < moving.size(); ++i) {
        btRigidBody& body = *moving[i];
        // Its bounds where this substep took it. (The proxy's own copy is
        // not it: the broadphase never fills it in for bounds it refuses,
        // such as NaN ones, and a reused proxy keeps its last body's.)
        btVector3 bodyMin, bodyMax;
        body.getAabb(bodyMin, bodyMax);
        if (!hasFiniteState(body) || liesWhollyOutside(bodyMin, bodyMax, worldMin, worldMax))
            stopBody(*world, body);
    }
}

} // namespace

bool liesWhollyOutside(const btVector3& aabbMin, const btVector3& aabbMax, const btBroadphaseInterface& broadphase)
{
    btVector3 worldMin, worldMax;
    broadphase.getBroadphaseAabb(worldMin, worldMax);
    return liesWhollyOutside(aabbMin, aabbMax, worldMin, worldMax);
}

void addBodyToWorld(btDiscreteDynamicsWorld& world, btRigidBody& body)
{
    btVector3 aabbMin, aabbMax;
    body.getAabb(aabbMin, aabbMax);
    if (!liesWhollyOutside(aabbMin, aabbMax, *world.getBroadphase())) {
        world.addRigidBody(&body);
        return;
    }
    // In the world and the scene's list like any other body, but with the
    // filters of a stopped one from the start: no pair is ever made with it.
    world.addRigidBody(&body, 0, 0);
    body.forceActivationState(DISABLE_SIMULATION);
}

bool hasFiniteState(const btRigidBody& body)
{
    // A finite number times zero is zero, an infinite one or NaN gives NaN,
    // and NaN carries through the sum: one test for all eighteen numbers,
    // with no branch on each.
    const btTransform& transform = body.getWorldTransform();
    const btMatrix3x3& basis = transform.getBasis();
    const btVector3 zeroIfFinite = transform.getOrigin() * 0 + basis[0] * 0 + basis[1] * 0 + basis[2] * 0
                                 + body.getLinearVelocity() * 0 + body.getAngularVelocity() * 0;
    return zeroIfFinite.x() + zeroIfFinite.y() + zeroIfFinite.z() == 0;
}

// Taking the body out of the world would move the world's last body into its
// place: the world would no longer hold the list's bodies in the list's
// order, and a reset could no longer let go of them all in one pass. So it
// stays, and is cut off instead.
void stopBody(btDynamicsWorld& world, btRigidBody& body)
{
    if (isStopped(body))
        return;
    btBroadphaseProxy* proxy = body.getBroadphaseHandle();
    // No pair with any other body from now on, and none left over: nothing
    // to collide with, no contact for the solver.
    proxy->m_collisionFilterGroup = 0;
    proxy->m_collisionFilterMask = 0;
    world.getBroadphase()->getOverlappingPairCache()->removeOverlappingPairsContainingProxy(proxy,
                                                                                          world.getDispatcher());
    // Never integrated again, nor given gravity, nor woken: the library
    // keeps this state whatever it sets later.
    body.forceActivationState(DISABLE_SIMULATION);
}

bool isStopped(const btRigidBody& body)
{
    const btBroadphaseProxy* proxy = body.getBroadphaseHandle();
    return proxy && proxy->m_collisionFilterMask == 0 && proxy->m_collisionFilterGroup == 0;
}

void stopNonFiniteBodiesAfterEachSubstep(btDiscreteDynamicsWorld& world)
{
    world.setInternalTickCallback(stopNonFiniteBodies, world.getWorldUserInfo(), false);
}
