#include "scene/NonFiniteBodies.h"

#include <cmath>

namespace {

bool isFinite(const btVector3& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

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
    const btTransform& transform = body.getWorldTransform();
    const btMatrix3x3& basis = transform.getBasis();
    return isFinite(transform.getOrigin()) && isFinite(basis[0]) && isFinite(basis[1]) && isFinite(basis[2])
        && isFinite(body.getLinearVelocity()) && isFinite(body.getAngularVelocity());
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
