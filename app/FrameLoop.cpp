#include "app/IrrlichtWindow.h"
#include "app/StatusText.h"

using namespace irr;

namespace {
constexpr int maxSubSteps = 60;
constexpr f32 fixedTimeStep = 1.0f / 60.0f;
}

void IrrlichtWindow::run()
{
    u32 before = timer->getTime();
    while (device->run()) {
        const u32 elapsed = elapsedMilliseconds(timer->getTime(), before);
        before = timer->getTime();
        stepPhysics(elapsed);

        driver->beginScene(true, true, video::SColor(0, 200, 200, 200), video::SExposedVideoData(), nullptr);
        updateStatusText();
        sceneManager->drawAll();
        gui->drawAll();
        driver->endScene();
    }
}

void IrrlichtWindow::stepPhysics(const u32& elapsedMs)
{
    world->stepSimulation(millisecondsToSeconds(elapsedMs), maxSubSteps, fixedTimeStep);
    for (btRigidBody* body : bodies)
        syncNodeToBody(body);
}

void IrrlichtWindow::updateStatusText()
{
    const core::stringw text = formatStatusText(driver->getFPS(), bodies.size(), shootStrength);
    statusText->setText(text.c_str());
}
