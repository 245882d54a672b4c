#include "app/IrrlichtWindow.h"
#include "app/StatusText.h"

#include <algorithm>
#include <chrono>

using namespace irr;

namespace {

// Hints that memory is about to be read or written; they change no result.
// The copy reads a body's transform and user pointer, which lie in its first
// 320 bytes (at 8 and 280 in Bullet 3), and writes a node's position and
// rotation, which lie in its first 128 bytes (at 96 in Irrlicht 1.8).
void prefetchBody(const btRigidBody* body)
{
    const char* bytes = reinterpret_cast<const char*>(body);
    for (int offset = 0; offset < 320; offset += 64)
        __builtin_prefetch(bytes + offset);
}

void prefetchNode(const void* node)
{
    const char* bytes = static_cast<const char*>(node);
    for (int offset = 0; offset < 128; offset += 64)
        __builtin_prefetch(bytes + offset, 1);
}
} // namespace

void IrrlichtWindow::run()
{
    u32 before = timer->getTime();
    while (device->run()) {
        const u32 elapsed = elapsedMilliseconds(timer->getTime(), before);
        before = timer->getTime();
        stepPhysics(elapsed);
        drawFrame();
    }
}

void IrrlichtWindow::drawFrame()
{
    driver->beginScene(true, true, video::SColor(0, 200, 200, 200), video::SExposedVideoData(), nullptr);
    updateStatusText();
    drawScene();
    gui->drawAll();
    driver->endScene();
}

void IrrlichtWindow::stepPhysics(const u32& elapsedMs)
{
    advanceWorld(elapsedMs);
    syncNodes();
}

void IrrlichtWindow::advanceWorld(u32 elapsedMs)
{
    const int bodiesInWorld = world->getNumCollisionObjects();
    const int allowed = substepBudget.allowed(maxSubSteps, bodiesInWorld);
    const auto start = physicsClock();
    const int due = world->stepSimulation(millisecondsToSeconds(elapsedMs), allowed, fixedTimeStep);
    substepBudget.measured(physicsClock() - start, std::min(due, allowed), bodiesInWorld);
}

void IrrlichtWindow::syncNodes()
{
    // The world holds exactly the listed bodies, in the list's order: the
    // factory adds each body to both, and a reset empties both. Its array is
    // walked instead of the list, whose entries lie scattered over the heap
    // and are each found only through the one before. The walk asks ahead
    // for the body two on and the node of the next one; nodes lie scattered
    // too, and so do bodies when the body pool is off.
    const btCollisionObjectArray& objects = world->getCollisionObjectArray();
    const int count = objects.size();
    for (int i = 0; i < count; ++i) {
        if (i + 2 < count)
            prefetchBody(static_cast<const btRigidBody*>(objects[i + 2]));
        if (i + 1 < count)
            prefetchNode(objects[i + 1]->getUserPointer());
        // Only rigid bodies have nodes; any other object (a ghost, say) is
        // passed over.
        if (btRigidBody* body = btRigidBody::upcast(objects[i]))
            syncNodeToBody(body);
    }
}

void IrrlichtWindow::updateStatusText()
{
    const core::stringw text = formatStatusText(driver->getFPS(), bodies.size(), shootStrength);
    statusText->setText(text.c_str());
}
