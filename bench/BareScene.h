#pragma once

#include <irrlicht.h>
#include <btBulletDynamicsCommon.h>

#include <vector>

#include "bench/Scenes.h"

// The program's scene made straight on the two libraries, with none of the
// program's code: a physics world assembled like the window's, a scene
// manager of its own on the window's driver, and for every body the same
// node, material flags, texture, shape, motion state and body settings that
// the window's factory makes. Nodes are placed where their bodies start and
// never moved; a frame is the physics step and the drawing alone.
class BareScene
{
public:
    BareScene(irr::IrrlichtDevice* device, irr::scene::ISceneManager* sceneManager);
    ~BareScene();
    BareScene(const BareScene&) = delete;
    BareScene& operator=(const BareScene&) = delete;

    // Draw on another device from now on; the next rebuild makes the nodes there.
    void useDevice(irr::IrrlichtDevice* device, irr::scene::ISceneManager* sceneManager);

    // Clears the scene graph, takes every body out of the world, oldest
    // first, and deletes it, and makes the camera.
    void reset();
    // A reset, then the scene's bodies created in order.
    void rebuild(const Scene& scene);

    void step(irr::u32 elapsedMs);
    void beginScene();
    void draw();

    btDiscreteDynamicsWorld* world = nullptr;
    std::vector<btRigidBody*> bodies;
    irr::IrrlichtDevice* device = nullptr;
    irr::scene::ISceneManager* sceneManager = nullptr;

private:
    void create(const SceneBody& wanted);
    void removeBodies();

    btCollisionConfiguration* collisionConfiguration = nullptr;
    btBroadphaseInterface* broadphase = nullptr;
    btCollisionDispatcher* dispatcher = nullptr;
    btConstraintSolver* solver = nullptr;
    irr::video::IVideoDriver* driver = nullptr;
    irr::gui::IGUIEnvironment* gui = nullptr;
};
