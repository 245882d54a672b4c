#include "app/IrrlichtWindow.h"
#include "physics/SceneBroadphase.h"
#include "physics/SceneWorld.h"

using namespace irr;

void IrrlichtWindow::resetScene()
{
    ++sceneGeneration;
    substepBudget.startOver();
    sceneManager->clear();
    if (auto* sceneWorld = dynamic_cast<SceneWorld*>(world))
        sceneWorld->forgetChangedBodies();
    removeAllBodies(*world, bodies);
    // Out of the world and off the list, nothing refers to the bodies any more.
    for (btRigidBody* body : bodies)
        destroyBody(body);
    bodies.clear();
    bodyPool.rewind();
    if (auto* sceneWorld = dynamic_cast<SceneWorld*>(world))
        sceneWorld->forgetUnsteppedTime();
    // No node holds a texture now; a file that was missing or broken may
    // have been mended since.
    textures.startScene();

    camera = sceneManager->addCameraSceneNodeFPS(nullptr, 100.0f, 0.1f, -1, nullptr, 0, false, 0.0f, false, true);
    camera->setPosition(core::vector3df(20, 20, -30));
    camera->setTarget(core::vector3df(0, 0, 0));
}

void IrrlichtWindow::destroyBody(btRigidBody* body)
{
    bodyPool.destroy(body->getMotionState());
    bodyPool.destroy(body->getCollisionShape());
    bodyPool.destroy(body);
}
