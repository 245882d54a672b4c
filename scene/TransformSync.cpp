#include "app/IrrlichtWindow.h"
#include "scene/NodeCopyRecord.h"
#include "physics/NonFiniteBodies.h"

#include <cmath>

using namespace irr;

namespace {

bool isFinite(const core::vector3df& v)
{
    return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z);
}

} // namespace

void IrrlichtWindow::syncNodeToBody(btRigidBody* body)
{
    // Every rigid body in the world was made by the factory, with its
    // record as its motion state (bodiesAreTheFactorys checks it).
    auto* record = static_cast<NodeCopyRecord*>(body->getMotionState());
    const btTransform& transform = body->getWorldTransform();
    if (record->nodeShows(transform))
        return;
    auto* node = static_cast<scene::ISceneNode*>(body->getUserPointer());
    const btVector3& origin = transform.getOrigin();
    const core::vector3df position(origin.x(), origin.y(), origin.z());
    core::vector3df angles;
    quaternionToEulerDegrees(body->getOrientation(), angles);
    // The node keeps the last finite place and rotation it was given; a body
    // no longer finite leaves the simulation.
    if (!isFinite(position) || !isFinite(angles)) {
        stopBody(*world, *body);
        return;
    }
    node->setPosition(position);
    node->setRotation(angles);
    record->copiedToNode(transform);
}

bool IrrlichtWindow::bodiesAreTheFactorys() const
{
    const btCollisionObjectArray& objects = world->getCollisionObjectArray();
    if (objects.size() != int(bodies.size()))
        return false;
    int index = 0;
    for (btRigidBody* body : bodies) {
        if (objects[index] != body || btRigidBody::upcast(objects[index]) != body || !body->getUserPointer()
            || !dynamic_cast<NodeCopyRecord*>(body->getMotionState()))
            return false;
        ++index;
    }
    return true;
}

void IrrlichtWindow::quaternionToEulerDegrees(const btQuaternion& rotation, core::vector3df& angles)
{
    const f32 x = rotation.x(), y = rotation.y(), z = rotation.z(), w = rotation.w();
    const f32 xx = x * x, yy = y * y, zz = z * z, ww = w * w;
    // Arguments are computed in single precision, the functions in double,
    // and each angle rounded back to single precision. Near a quarter turn
    // about y the rounding can carry the sine just past ±1, where asin is
    // NaN: only such a sine is pulled back, so every other one, the quarter
    // turn's largest float below 1 included, gives the y angle it always did.
    f32 sineAboutY = -2.0f * (x * z - w * y);
    if (sineAboutY > 1.0f)
        sineAboutY = 1.0f;
    else if (sineAboutY < -1.0f)
        sineAboutY = -1.0f;
    const f32 aboutY = f32(std::asin(double(sineAboutY)));
    // The turns about x and z come from pairs of values that shrink with
    // cos y to their rounding; at the quarter turn itself they are nothing
    // but rounding, and the rotation drawn is off by as much as a quarter
    // turn. There a turn about x is one about z as well: z is taken as 0
    // and x as the two together, from values that do not shrink.
    const f32 cosYSinZ = 2.0f * (x * y + w * z), cosYCosZ = ((xx - yy) - zz) + ww;
    f32 aboutX, aboutZ;
    if (std::fabs(cosYSinZ) + std::fabs(cosYCosZ) < quarterTurnCosine) {
        aboutX = f32(std::atan2(double(2.0f * (w * x - y * z)), double(((ww - xx) + yy) - zz)));
        aboutZ = 0;
    } else {
        aboutX = f32(std::atan2(double(2.0f * (w * x + y * z)), double((zz - (xx + yy)) + ww)));
        aboutZ = f32(std::atan2(double(cosYSinZ), double(cosYCosZ)));
    }
    angles.X = aboutX * core::RADTODEG;
    angles.Y = aboutY * core::RADTODEG;
    angles.Z = aboutZ * core::RADTODEG;
}
