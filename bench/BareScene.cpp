/*
 * Runs a scene directly on Bullet and Irrlicht, with one heap-allocated shape, motion state and
 * body for each scene entry. The constructor builds an empty world and borrows the device; only a
 * reset makes a camera, so a rebuild comes before the first frame. Each body carries its node in
 * its user pointer, and that link is what the copy after a step relies on.
 */
#include "bench/BareScene.h"

#include "app/IrrlichtWindow.h"
#include "bench/DirectCopy.h"
#include "core/Limits.h"

using namespace irr;

namespace {

// The library's world, which can drop the time that frames handed it but
// that it has not yet stepped; the library has no call for that.
class BareWorld : public btDiscreteDynamicsWorld
{
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    // Bullet keeps the part of a frame shorter than a substep for the next call: 20 ms at 60 Hz
    // runs one substep and leaves about 3.3 ms here.
    void forgetUnsteppedTime() { m_localTime = 0; }
};

} // namespace

BareScene::BareScene(IrrlichtDevice* device, scene::ISceneManager* sceneManager, gui::IGUIStaticText* statusText)
{
    btDefaultCollisionConstructionInfo constructionInfo;
    collisionConfiguration = new btDefaultCollisionConfiguration(constructionInfo);
    broadphase = new btAxisSweep3(btVector3(-worldHalfExtent, -worldHalfExtent, -worldHalfExtent),
                                  btVector3(worldHalfExtent, worldHalfExtent, worldHalfExtent),
                                  maxBodies, nullptr, false);
    dispatcher = new btCollisionDispatcher(collisionConfiguration);
    solver = new btSequentialImpulseConstraintSolver();
    world = new BareWorld(dispatcher, broadphase, solver, collisionConfiguration);
    useDevice(device, sceneManager, statusText);
}

BareScene::~BareScene()
{
    removeBodies();
    delete world;
    delete solver;
    delete dispatcher;
    delete broadphase;
    delete collisionConfiguration;
}

// Two passes: all bodies leave the world before the first is freed, so the world never holds a
// deleted one. Shape and motion state are reached through the body and go before it; no two bodies
// share them.
void BareScene::removeBodies()
{
    for (btRigidBody* body : bodies)
        world->removeRigidBody(body);
    for (btRigidBody* body : bodies) {
        delete body->getMotionState();
        delete body->getCollisionShape();
        delete body;
    }
    bodies.clear();
}

// Bodies already made keep pointing at nodes of the former scene manager, so rebuild before the
// next syncNodes.
void BareScene::useDevice(IrrlichtDevice* newDevice, scene::ISceneManager* newSceneManager,
                          gui::IGUIStaticText* newStatusText)
{
    device = newDevice;
    sceneManager = newSceneManager;
    statusText = newStatusText;
    driver = device->getVideoDriver();
    gui = device->getGUIEnvironment();
}

void BareScene::reset()
{
    sceneManager->clear();
    // Must precede the pool reset below, as Bullet's sweep lays its handles out anew only when
    // none is in use.
    removeBodies();
    // As the program does, so that a rebuilt scene moves as after a start:
    // the handle pool laid out anew, the unstepped time dropped.
    broadphase->resetPool(dispatcher);
    static_cast<BareWorld*>(world)->forgetUnsteppedTime();

    scene::ICameraSceneNode* camera
        = sceneManager->addCameraSceneNodeFPS(nullptr, 100.0f, 0.1f, -1, nullptr, 0, false, 0.0f, false, true);
    camera->setPosition(core::vector3df(20, 20, -30));
    camera->setTarget(core::vector3df(0, 0, 0));
}

void BareScene::rebuild(const Scene& scene)
{
    reset();
    for (const SceneBody& wanted : scene.bodyList)
        create(wanted);
}

void BareScene::create(const SceneBody& wanted)
{
    scene::IMeshSceneNode* node;
    btCollisionShape* shape;
    if (wanted.sphere) {
        node = sceneManager->addSphereSceneNode(wanted.radius, 16, nullptr, -1);
        shape = new btSphereShape(wanted.radius);
    } else {
        node = sceneManager->addCubeSceneNode(1.0f, nullptr, -1);
        node->setScale(wanted.size);
        // Bullet takes half extents where the node takes the full size: a 2 by 1 by 4 box gets (1,
        // 0.5, 2).
        shape = new btBoxShape(btVector3(wanted.size.X * 0.5f, wanted.size.Y * 0.5f, wanted.size.Z * 0.5f));
    }
    node->setMaterialFlag(video::EMF_LIGHTING, false);
    node->setMaterialFlag(video::EMF_NORMALIZE_NORMALS, true);
    node->setMaterialTexture(0, driver->getTexture(wanted.texture));

    btTransform start;
    // btTransform's default constructor sets nothing, so without this the rotation would be
    // garbage.
    start.setIdentity();
    start.setOrigin(wanted.position);
    auto* motionState = new btDefaultMotionState(start, btTransform::getIdentity());
    btVector3 localInertia(0, 0, 0);
    // A mass of zero leaves the inertia zero, and Bullet then treats the body as static.
    shape->calculateLocalInertia(wanted.mass, localInertia);
    auto* body = new btRigidBody(wanted.mass, motionState, shape, localInertia);
    body->setFriction(0.8f);
    body->setDamping(0.1f, 0.5f);
    body->setUserPointer(node);
    world->addRigidBody(body);
    bodies.push_back(body);
}

void BareScene::step(u32 elapsedMs)
{
    // At most 60 substeps run, one simulated second. After 2010 ms, 120 are due, 60 run and the
    // time of the others is lost.
    world->stepSimulation(f32(elapsedMs) * 0.001f, 60, 1.0f / 60.0f);
}

void BareScene::syncNodes()
{
    copyEveryBodyToItsNode(bodies);
}

void BareScene::updateStatusText()
{
    core::stringw text(L"FPS: ");
    text += driver->getFPS();
    text += L"\nOBJCOUNT: ";
    text += u32(bodies.size());
    text += L"\nSHOOTSTR: ";
    text += s32(shootStrength);
    statusText->setText(text.c_str());
}

void BareScene::beginScene()
{
    driver->beginScene(true, true, video::SColor(0, 200, 200, 200), video::SExposedVideoData(), nullptr);
}

void BareScene::draw()
{
    // The GUI is drawn after the scene so that it lies on top. endScene closes what beginScene
    // opened, so the two calls must come in pairs.
    sceneManager->drawAll();
    gui->drawAll();
    driver->endScene();
}
