#pragma once

#include <irrlicht.h>
#include <btBulletDynamicsCommon.h>

#include <vector>

#include "bench/Scenes.h"

// The program written straight on the two libraries, as anyone would write
// it: a physics world assembled like the window's, a scene manager of its
// own on the window's driver, a plain array of bodies, and for every body
// the same node (made at the origin), material flags, texture, shape, motion
// state and body settings that the window's factory makes. Its frame is the
// same step call, the copy of every body to its node with the same formula,
// the status text and the drawing.
class BareScene
{
public:
    BareScene(irr::IrrlichtDevice* device, irr::scene::ISceneManager* sceneManager,
              irr::gui::IGUIStaticText* statusText);
    ~BareScene();
    BareScene(const BareScene&) = delete;
    BareScene& operator=(const BareScene&) = delete;

    // Draw on another device from now on; the next rebuild makes the nodes there.
    // The status panel is the window's: both sides set it before they draw.
    void useDevice(irr::IrrlichtDevice* device, irr::scene::ISceneManager* sceneManager,
                   irr::gui::IGUIStaticText* statusText);

    // Clears the scene graph, takes every body out of the world, oldest
    // first, and deletes it, and makes the camera.
    void reset();
    // A reset, then the scene's bodies created in order.
    void rebuild(const Scene& scene);

    void step(irr::u32 elapsedMs);
    // Every body's position and rotation to its node, oldest first.
    void syncNodes();
    void beginScene();
    void updateStatusText();
    void draw();

    btDiscreteDynamicsWorld* world = nullptr;
    std::vector<btRigidBody*> bodies;
    irr::IrrlichtDevice* device = nullptr;
    irr::scene::ISceneManager* sceneManager = nullptr;
    irr::gui::IGUIStaticText* statusText = nullptr;
    irr::f32 shootStrength = 30.0f;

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
