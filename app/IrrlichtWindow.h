#pragma once

#include <irrlicht.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <btBulletDynamicsCommon.h>

#include "app/SubstepBudget.h"
#include "physics/BodyPool.h"
#include "core/Limits.h"
#include "render/BodyRenderer.h"
#include "texture/TextureCache.h"
#include "script/ScriptLimits.h"

struct lua_State;
class EventReceiver;
class SceneBroadphase;
class ScriptWarnings;

// Why the factory did not make a body.
enum class BodyRefusal
{
    none,
    sceneFull,      // the world holds maxBodies bodies
    tooManyOverlaps // the body would take the world past maxOverlappingPairs
};

// The one application object: it owns the engine device, the physics world,
// the GUI elements, the list of bodies and the Lua state for the whole run.
class IrrlichtWindow
{
public:
    // The engine's null driver gives a window that draws nothing, needs no
    // display and reports nothing, not even a missing font: scripts and
    // physics run in it as in the OpenGL window.
    explicit IrrlichtWindow(irr::video::E_DRIVER_TYPE driverType = irr::video::EDT_OPENGL);
    virtual ~IrrlichtWindow();
    // One window owns the device, the world and the Lua state: never copied.
    IrrlichtWindow(const IrrlichtWindow&) = delete;
    IrrlichtWindow& operator=(const IrrlichtWindow&) = delete;

    // The frame loop; returns once the device stops.
    virtual void run();
    virtual void updateStatusText();

    // False when the device or the Lua state could not be created; the
    // reason went to standard error and the window must not be run.
    bool isReady() const { return ready; }

    // The world's step, then the copy of every body to its node.
    void stepPhysics(const irr::u32& elapsedMs);
    void advanceWorld(irr::u32 elapsedMs);
    void syncNodes();
    // Draws one frame: the scene, then the status panel and the editor.
    void drawFrame();
    // The scene graph alone, as the engine's drawAll draws it.
    void drawScene() { bodyRenderer.drawScene(*device, *sceneManager, *driver); }

    void resetScene();
    // The factory refuses a body the world cannot hold: addCube and addSphere
    // then return false and shootSphere returns null, creating nothing, and
    // `refusal` says why.
    bool addCube(const btVector3& position, const irr::core::vector3df& size,
                 irr::f32 mass, irr::core::stringw texture);
    bool addSphere(const btVector3& position, irr::f32 radius, irr::f32 mass,
                   irr::core::stringw texture);
    irr::scene::ISceneNode* shootSphere(const btVector3& target, irr::f32 mass, irr::f32 radius);
    bool hasRoomForBody() const;
    // Whether the world can take a body of this shape and mass at
    // `position`; when not, `refusal` says why.
    bool admits(const btCollisionShape& shape, const btVector3& position, irr::f32 mass);
    BodyRefusal refusal = BodyRefusal::none;
    // Counts the resets: a body lives as long as the number stays the one of
    // its making, so a script's handle can tell whether its body still is.
    std::uint64_t sceneGeneration = 0;

    void syncNodeToBody(btRigidBody* body);
    // Whether the world holds exactly the listed bodies, in the list's
    // order, each with its node and the node copy's record: what the node
    // copy relies on. For tests.
    bool bodiesAreTheFactorys() const;
    static void quaternionToEulerDegrees(const btQuaternion& rotation, irr::core::vector3df& angles);
    // Below this cos y (give or take a factor of the square root of 2) the
    // conversion takes the rotation as a quarter turn about y.
    static constexpr float quarterTurnCosine = 1.0f / 65536;

    void runEditorScript();
    // Around a script's run: the bodies it makes go into the broadphase
    // together, once it has ended, however it ends.
    void scriptStarts();
    void scriptEnded();

    irr::IrrlichtDevice* device = nullptr;
    irr::video::IVideoDriver* driver = nullptr;
    irr::scene::ISceneManager* sceneManager = nullptr;
    irr::gui::IGUIEnvironment* gui = nullptr;
    irr::ITimer* timer = nullptr;
    irr::scene::ICameraSceneNode* camera = nullptr;
    irr::gui::IGUIStaticText* statusText = nullptr;
    irr::gui::IGUIEditBox* scriptEditor = nullptr;
    btDiscreteDynamicsWorld* world = nullptr;
    irr::core::list<btRigidBody*> bodies;
    EventReceiver* receiver = nullptr;
    lua_State* luaState = nullptr;
    irr::f32 shootStrength = 30.0f;

    // Where the bodies, their shapes and motion states are made.
    BodyPool bodyPool{bodyPoolBytes(maxBodies)};

    // The bodies' textures by path; a reset forgets the paths.
    TextureCache textures;

    // Bounds on what one script run may take, in time and in memory.
    ScriptLimits scriptLimits;
    // Where the warnings of a script run go, when someone collects them:
    // the checker does, the window does not.
    ScriptWarnings* scriptWarnings = nullptr;
    // Draws the bodies in the engine's place, to the same pixel.
    BodyRenderer bodyRenderer;
    // Bounds the physics of one frame: 0.1 s of wall time, or one substep.
    SubstepBudget substepBudget{std::chrono::milliseconds(100)};
    // The clock the frame loop times its physics by. Tests put one of their
    // own here, so as to say what a substep costs.
    std::function<std::chrono::steady_clock::time_point()> physicsClock = [] {
        return std::chrono::steady_clock::now();
    };

private:
    void buildPhysicsWorld();
    btRigidBody* makeBody(const btVector3& position, irr::f32 mass, btCollisionShape* shape);
    void destroyBody(btRigidBody* body);

    // The world refers to these; the window keeps them only to release them
    // after the world is gone.
    btCollisionConfiguration* collisionConfiguration = nullptr;
    btBroadphaseInterface* broadphase = nullptr;
    SceneBroadphase* sweep = nullptr; // the same broadphase
    btCollisionDispatcher* dispatcher = nullptr;
    btConstraintSolver* solver = nullptr;
    bool ready = false;
};
