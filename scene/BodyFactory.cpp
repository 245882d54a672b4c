/*
 * Creates box and sphere rigid bodies together with the scene nodes that show them, after checking
 * that the world can take one more. Each creating method first passes a temporary shape to the
 * admission check, so a refusal returns before a node is added or the pool is used, and leaves its
 * reason in `refusal`. Once admitted, the node is made, then shape, motion state and body are
 * taken from the pool. The body's user pointer is set to the node before the body enters the
 * world, and the body is then appended to `bodies`.
 */
#include "app/IrrlichtWindow.h"
#include "physics/NonFiniteBodies.h"
#include "scene/NodeCopyRecord.h"
#include "scene/LaunchVelocity.h"
#include "physics/SceneBroadphase.h"
#include "core/Limits.h"

#include <algorithm>
#include <cmath>

using namespace irr;

namespace {

// Affects only the drawn mesh; the collision shape is an exact sphere whatever this is.
constexpr s32 spherePolygons = 16;

void prepareNode(scene::ISceneNode* node, video::ITexture* texture)
{
    // Unlit, the texture shows without any light in the scene.
    node->setMaterialFlag(video::EMF_LIGHTING, false);
    node->setMaterialFlag(video::EMF_NORMALIZE_NORMALS, true);
    node->setMaterialTexture(0, texture);
}

btTransform startAt(const btVector3& position)
{
    btTransform start;
    start.setIdentity();
    start.setOrigin(position);
    return start;
}

} // namespace

std::size_t bodyPoolBytes(int bodies)
{
    // Room for the larger of the two shapes is counted for every body, so any mix of boxes and
    // spheres fits. `bodies` must not be negative, since the conversion below would wrap to a huge
    // size.
    const std::size_t shape = std::max(BodyPool::slotSize(sizeof(btBoxShape)), BodyPool::slotSize(sizeof(btSphereShape)));
    const std::size_t body = shape + BodyPool::slotSize(sizeof(NodeCopyRecord))
                             + BodyPool::slotSize(sizeof(btRigidBody));
    return std::size_t(bodies) * body;
}

// The shape is made first; the node copy's record, which is the body's
// motion state, and the body follow it in the pool.
btRigidBody* IrrlichtWindow::makeBody(const btVector3& position, f32 mass, btCollisionShape* shape)
{
    const btTransform start = startAt(position);
    auto* motionState = bodyPool.make<NodeCopyRecord>(start);
    btVector3 localInertia(0, 0, 0);
    // A mass of 0 gives zero inertia, and Bullet then treats the body as static.
    shape->calculateLocalInertia(mass, localInertia);
    return bodyPool.make<btRigidBody>(mass, motionState, shape, localInertia);
}

// Scales the line from start to target to unit length, then to the speed: from (0, 0, 0) to (3, 0,
// 4) at speed 10, the length is 5 and the result (6, 0, 8).
btVector3 launchVelocity(const btVector3& from, const btVector3& target, float speed)
{
    btVector3 direction = target - from;
    const float length = std::sqrt(direction.x() * direction.x() + direction.y() * direction.y()
                                   + direction.z() * direction.z());
    direction *= 1.0f / length;
    direction *= speed;
    // When both points coincide the length is 0 and the division yields NaN components; the body
    // then starts at rest instead of carrying them into the simulation.
    if (!std::isfinite(direction.x()) || !std::isfinite(direction.y()) || !std::isfinite(direction.z()))
        return btVector3(0, 0, 0);
    return direction;
}

bool IrrlichtWindow::hasRoomForBody() const
{
    return world->getNumCollisionObjects() < maxBodies;
}

// The overlaps are counted against the bounds and filters the world will give
// the body: its shape's bounds where it starts, and the groups addRigidBody
// gives a static body (mass 0) or a moving one.
bool IrrlichtWindow::admits(const btCollisionShape& shape, const btVector3& position, f32 mass)
{
    // Cleared first, so that a reason from an earlier call does not outlive a later success.
    refusal = BodyRefusal::none;
    if (!hasRoomForBody()) {
        refusal = BodyRefusal::sceneFull;
        return false;
    }
    // With another kind of broadphase there is no pair count to ask for, and only the body limit
    // applies.
    auto* sweep = dynamic_cast<SceneBroadphase*>(world->getBroadphase());
    if (!sweep)
        return true;
    // A body makes at most one pair with each body there is: only near the
    // bound need they be counted.
    const int room = maxOverlappingPairs - sweep->overlappingPairs();
    // With room for 500 pairs and 300 objects in the world, the new body can add at most 300, so
    // it is admitted without a count.
    if (world->getNumCollisionObjects() <= room)
        return true;
    btVector3 aabbMin, aabbMax;
    shape.getAabb(startAt(position), aabbMin, aabbMax);
    // Made there, it is stopped from the start and makes no pair.
    if (liesWhollyOutside(aabbMin, aabbMax, *sweep))
        return true;
    const bool isStatic = mass == 0;
    const int group = isStatic ? btBroadphaseProxy::StaticFilter : btBroadphaseProxy::DefaultFilter;
    // A static body's mask leaves out the static group, so overlaps with other static bodies do
    // not count against the room.
    const int mask = isStatic ? btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter
                              : btBroadphaseProxy::AllFilter;
    // If the limit is already exceeded, the overlaps need no counting. A body whose pairs exactly
    // fill the room is still admitted.
    if (room < 0 || sweep->pairsWith(aabbMin, aabbMax, group, mask) > room) {
        refusal = BodyRefusal::tooManyOverlaps;
        return false;
    }
    return true;
}

bool IrrlichtWindow::addCube(const btVector3& position, const core::vector3df& size, f32 mass,
                             core::stringw texture)
{
    // Bullet measures a box from its centre, while `size` holds full edge lengths: a size of (2,
    // 4, 6) gives half extents (1, 2, 3). The node's cube of edge 1, scaled by `size`, matches it.
    const btVector3 halfExtents(size.X * 0.5f, size.Y * 0.5f, size.Z * 0.5f);
    if (!admits(btBoxShape(halfExtents), position, mass))
        return false;
    scene::IMeshSceneNode* node = sceneManager->addCubeSceneNode(1.0f, nullptr, -1);
    node->setScale(size);
    prepareNode(node, textures.texture(driver, io::path(texture)));

    auto* shape = bodyPool.make<btBoxShape>(halfExtents);
    btRigidBody* body = makeBody(position, mass, shape);
    body->setFriction(0.8f);
    body->setDamping(0.1f, 0.5f);
    body->setUserPointer(node);
    addBodyToWorld(*world, *body);
    bodies.push_back(body);
    return true;
}

bool IrrlichtWindow::addSphere(const btVector3& position, f32 radius, f32 mass, core::stringw texture)
{
    if (!admits(btSphereShape(radius), position, mass))
        return false;
    scene::IMeshSceneNode* node = sceneManager->addSphereSceneNode(radius, spherePolygons, nullptr, -1);
    prepareNode(node, textures.texture(driver, io::path(texture)));

    // The shape is an argument, so it is made before makeBody takes the motion state and body from
    // the pool, the same order as for a cube.
    btRigidBody* body = makeBody(position, mass, bodyPool.make<btSphereShape>(radius));
    body->setFriction(0.8f);
    body->setDamping(0.1f, 0.5f);
    body->setUserPointer(node);
    addBodyToWorld(*world, *body);
    bodies.push_back(body);
    return true;
}

// Launches a sphere from the camera's position towards the target and returns its node, or null
// when the body is refused, so callers must check.
scene::ISceneNode* IrrlichtWindow::shootSphere(const btVector3& target, f32 mass, f32 radius)
{
    const core::vector3df cameraPosition = camera->getPosition();
    const btVector3 start(cameraPosition.X, cameraPosition.Y, cameraPosition.Z);
    if (!admits(btSphereShape(radius), start, mass))
        return nullptr;

    scene::IMeshSceneNode* node = sceneManager->addSphereSceneNode(radius, spherePolygons, nullptr, -1);
    prepareNode(node, textures.texture(driver, "./media/wall.bmp"));

    btRigidBody* body = makeBody(start, mass, bodyPool.make<btSphereShape>(radius));
    body->setFriction(0.9f);
    body->setDamping(0.3f, 0.8f);
    body->setUserPointer(node);
    // If the target is the camera's own position this is zero, and the sphere starts without any
    // push.
    body->setLinearVelocity(launchVelocity(start, target, shootStrength));
    body->setAngularVelocity(btVector3(0, 0, 0));
    addBodyToWorld(*world, *body);
    bodies.push_back(body);
    return node;
}
