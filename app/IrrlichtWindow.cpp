/*
 * Assembles the window in dependency order and takes it apart again in the destructor. The Lua
 * state and the event receiver come first, then the engine device, the physics world, the status
 * panel and the script editor, and at the end the built-in script is put into the editor and run.
 * Scripts therefore start only once everything above exists. The two script hooks open and close a
 * batch on the broadphase that the world was built with.
 */
#include "app/IrrlichtWindow.h"

#include <iostream>

extern "C" {
#include <lua.h>
}

#include "input/EventReceiver.h"
#include "physics/NonFiniteBodies.h"
#include "physics/SceneBroadphase.h"
#include "core/Limits.h"
#include "physics/SceneWorld.h"
#include "script/BuiltinScript.h"
#include "script/ScriptClass.h"

using namespace irr;

// On failure the constructor returns instead of throwing, so the object counts as constructed and
// its destructor still runs. The members not reached by then keep the null values of their
// declarations, and `ready` stays false.
IrrlichtWindow::IrrlichtWindow(video::E_DRIVER_TYPE driverType)
{
    luaState = newLimitedLuaState(scriptLimits);
    if (!luaState) {
        std::cerr << "stackora: cannot create the Lua state (out of memory)" << std::endl;
        return;
    }
    registerScriptClass(luaState);
    publishWindow(luaState, this);

    // Made before the device because the creation parameters carry its pointer. The device holds
    // that pointer for its whole life, which is why the destructor drops the device before
    // deleting the receiver.
    receiver = new EventReceiver(this);

    SIrrlichtCreationParameters params;
    params.DeviceType = EIDT_BEST;
    params.DriverType = driverType;
    params.WindowSize = core::dimension2d<u32>(800, 600);
    params.Bits = 16;
    params.ZBufferBits = 16;
    params.Fullscreen = false;
    params.Stencilbuffer = false;
    params.Vsync = false;
    params.AntiAlias = 4;
    params.WithAlphaChannel = false;
    params.Doublebuffer = true;
    params.IgnoreInput = false;
    params.Stereobuffer = false;
    params.HighPrecisionFPU = false;
    params.EventReceiver = receiver;
    params.WindowId = nullptr;
    // A window that draws nothing runs for a console tool, whose output the
    // engine's log would bury.
    const bool draws = driverType != video::EDT_NULL;
    params.LoggingLevel = draws ? ELL_INFORMATION : ELL_NONE;
    device = createDeviceEx(params);
    if (!device) {
        if (draws)
            std::cerr << "stackora: cannot open an OpenGL window; it needs a graphical display"
                         " (is DISPLAY set to a running X server?)" << std::endl;
        else
            std::cerr << "stackora: the engine cannot make its device for the null driver,"
                         " which needs no display" << std::endl;
        return;
    }

    device->setWindowCaption(L"Irrlicht - Bullet - Lua Demo");
    driver = device->getVideoDriver();
    sceneManager = device->getSceneManager();
    gui = device->getGUIEnvironment();
    timer = device->getTimer();
    textures.useEngine(device->getFileSystem(), device->getLogger(), device->getVersion());

    buildPhysicsWorld();
    stopNonFiniteBodiesAfterEachSubstep(*world);

    gui::IGUIFont* font = gui->getFont("./media/fontcourier.bmp");
    if (font)
        gui->getSkin()->setFont(font, gui::EGDF_DEFAULT);
    else if (draws)
        std::cerr << "error loading font" << std::endl;

    device->getCursorControl()->setVisible(false);

    statusText = gui->addStaticText(L"FPS: ", core::rect<s32>(10, 10, 150, 60),
                                    true, true, nullptr, -1, true);

    const core::dimension2d<u32> screen = driver->getScreenSize();
    // The editor fills the screen from y = 100 down, below the status panel, which ends at y = 60.
    // At 800 by 600 that is a box 800 wide and 500 high.
    scriptEditor = gui->addEditBox(L"", core::rect<s32>(0, 100, screen.Width, screen.Height),
                                   true, nullptr, -1);
    scriptEditor->setVisible(false);
    scriptEditor->setMultiLine(true);
    scriptEditor->setTextAlignment(gui::EGUIA_UPPERLEFT, gui::EGUIA_UPPERLEFT);

    {
        const core::stringw script = composeBuiltinScript();
        scriptEditor->setText(script.c_str());
    }
    ready = true;
    runEditorScript();
}

void IrrlichtWindow::buildPhysicsWorld()
{
    btDefaultCollisionConstructionInfo constructionInfo;
    collisionConfiguration = new btDefaultCollisionConfiguration(constructionInfo);
    auto* sweep = new SceneBroadphase(btVector3(-worldHalfExtent, -worldHalfExtent, -worldHalfExtent),
                                      btVector3(worldHalfExtent, worldHalfExtent, worldHalfExtent), maxBodies);
    sweep->limitPairs(maxOverlappingPairs);
    // Two pointers to one object: `sweep` keeps the concrete type for the batch calls, while
    // `broadphase` is the one the destructor deletes.
    broadphase = this->sweep = sweep;
    dispatcher = new btCollisionDispatcher(collisionConfiguration);
    solver = new btSequentialImpulseConstraintSolver();
    world = new SceneWorld(dispatcher, broadphase, solver, collisionConfiguration);
}

// `sweep` is null until buildPhysicsWorld has run, so on a window whose device could not be made
// both hooks do nothing.
void IrrlichtWindow::scriptStarts()
{
    if (sweep)
        sweep->openBatch();
}

void IrrlichtWindow::scriptEnded()
{
    if (sweep)
        sweep->closeBatch();
}

// Bodies are released through destroyBody while `bodyPool` still exists, since members are
// destroyed only after this body ends. The scene nodes and GUI elements belong to the device and
// go with it, so they are not deleted one by one.
IrrlichtWindow::~IrrlichtWindow()
{
    if (device)
        device->drop();
    delete receiver;
    // The world would take its bodies out one by one as it goes, which for a
    // full world takes seconds; all at once, as a reset does, it is quick.
    if (world)
        removeAllBodies(*world, bodies);
    delete world;
    // Taking the bodies out still used the broadphase and the dispatcher;
    // only now can they and the bodies go.
    for (btRigidBody* body : bodies)
        destroyBody(body);
    delete solver;
    delete dispatcher;
    delete broadphase;
    delete collisionConfiguration;
    if (luaState)
        lua_close(luaState);
}
