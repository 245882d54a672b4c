#include "scene/NonFiniteBodies.h"

namespace {

void stopNonFiniteBodies(btDynamicsWorld* world, btScalar)
{
    // Static bodies never move; a body that cannot move cannot break. Only a
    // discrete world is ever given this callback.
    btAlignedObjectArray<btRigidBody*>& moving = static_cast<btDiscreteDynamicsWorld*>(world)->getNonStaticRigidBodies();
    // Taking a body out moves the last one into its place: look at that place again.
    for (int i = 0; i < moving.size();) {
        btRigidBody* body = moving[i];
        if (hasFiniteState(*body))
            ++i;
        else
            stopBody(*world, *body);
    }
}

} // namespace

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

void stopBody(btDynamicsWorld& world, btRigidBody& body)
{
    if (!isStopped(body))
        world.removeRigidBody(&body);
}

bool isStopped(const btRigidBody& body)
{
    return body.getBroadphaseHandle() == nullptr;
}

void stopNonFiniteBodiesAfterEachSubstep(btDiscreteDynamicsWorld& world)
{
    world.setInternalTickCallback(stopNonFiniteBodies, world.getWorldUserInfo(), false);
}
