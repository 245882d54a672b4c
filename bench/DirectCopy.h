#pragma once

#include <irrlicht.h>
#include <btBulletDynamicsCommon.h>

#include "app/IrrlichtWindow.h"

// The node copy as a direct implementation writes it: every body to its
// node, each frame, with nothing skipped and nothing checked. The angles
// come from the program's own conversion, to the last bit, so that both
// sides' node sets stay alike.
template <typename Bodies>
void copyEveryBodyToItsNode(const Bodies& bodies)
{
    for (btRigidBody* body : bodies) {
        auto* node = static_cast<irr::scene::ISceneNode*>(body->getUserPointer());
        const btVector3& origin = body->getWorldTransform().getOrigin();
        node->setPosition(irr::core::vector3df(origin.x(), origin.y(), origin.z()));
        irr::core::vector3df angles;
        IrrlichtWindow::quaternionToEulerDegrees(body->getOrientation(), angles);
        node->setRotation(angles);
    }
}
