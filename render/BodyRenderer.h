#pragma once

#include <irrlicht.h>

#include "render/BodyDrawOrder.h"

// Draws the scene as the engine's drawAll does, to the same pixel, in less
// time. The body nodes are hidden from drawAll, which still animates and
// places the camera and draws whatever else the scene holds; then the
// program draws the bodies itself, in the engine's order (BodyDrawOrder):
// - bodies wholly outside the clip volume are skipped (ClipVolume);
// - the first body of each run of equal materials goes through the engine
//   (its node's own render), which sets every render state;
// - each further body of the run needs only its model-view matrix, loaded
//   as the engine loads it, its vertex arrays and one draw call.
// Whenever the scene holds anything the program does not draw exactly as
// the engine would, the engine draws the whole frame.
class BodyRenderer
{
public:
    // Draws the scene graph; `driver` must be the scene manager's.
    void drawScene(irr::IrrlichtDevice& device, irr::scene::ISceneManager& sceneManager,
                   irr::video::IVideoDriver& driver);

    // Switches for the benchmark and the tests, which compare with the
    // engine's own drawing: with program drawing off, drawAll draws all.
    void allowProgramDrawing(bool allow) { programDrawing = allow; }
    void allowOffscreenSkipping(bool allow) { offscreenSkipping = allow; }
    void allowDirectDrawing(bool allow) { directDrawing = allow; }

    // What the last frame did.
    struct Counts
    {
        bool byProgram = false; // false: drawAll drew everything
        irr::u32 throughEngine = 0, direct = 0, offscreen = 0;
    };
    const Counts& lastFrame() const { return counts; }

private:
    bool hideBodies(irr::scene::ISceneNode& root, const irr::scene::ICameraSceneNode* camera);
    void showBodies(irr::scene::ISceneNode& root);
    void drawBodies(irr::video::IVideoDriver& driver);
    bool directDrawingWorks();

    bool programDrawing = true;
    bool offscreenSkipping = true;
    bool directDrawing = true;
    int directSupport = -1; // unknown until the first frame with a GL context
    BodyDrawOrder order;
    irr::core::array<bool> wasVisible;
    Counts counts;
};
