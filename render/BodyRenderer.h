#pragma once

#include <irrlicht.h>

#include <vector>

#include "render/BodyDrawOrder.h"
#include "render/ConvexMesh.h"
#include "render/OcclusionCells.h"

// Draws the scene as the engine's drawAll does, to the same pixel, in less
// time. The body nodes are hidden from drawAll, which still animates and
// places the camera and draws whatever else the scene holds; then the
// program draws the bodies itself, in the engine's order (BodyDrawOrder):
// - bodies wholly outside the clip volume are skipped (ClipVolume);
// - bodies that a few large boxes surely hide on every pixel are skipped,
//   while every material is opaque and writes depth (OcclusionCells);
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
    void allowOcclusion(bool allow) { occlusion = allow; }

    // What the last frame did.
    struct Counts
    {
        bool byProgram = false; // false: drawAll drew everything
        bool clipVolumeKnown = false; // false: no body was skipped as off-screen
        irr::u32 throughEngine = 0, direct = 0, offscreen = 0, occluded = 0, occluders = 0;
    };
    const Counts& lastFrame() const { return counts; }

private:
    bool hideBodies(irr::scene::ISceneNode& root, const irr::scene::ICameraSceneNode* camera);
    void showBodies();
    void drawBodies(irr::video::IVideoDriver& driver);
    // What OpenGL will draw the bodies with, as far as the skips depend on it.
    struct Lens
    {
        irr::f32 projection[16];
        int viewport[4];
        float depthRange[2];
        bool operator==(const Lens& other) const;
    };
    bool readLens(irr::video::IVideoDriver& driver, Lens& lens) const;
    void placeBodies(const Lens& lens, const irr::core::matrix4& view);
    void decideOcclusion(irr::video::IVideoDriver& driver, const Lens& lens, const irr::core::matrix4& view);
    bool directDrawingWorks();

    bool programDrawing = true;
    bool offscreenSkipping = true;
    bool directDrawing = true;
    bool occlusion = true;
    int directSupport = -1; // unknown until the first frame with a GL context
    BodyDrawOrder order;
    // Every gathered body's material writes depth and keeps the nearest
    // fragment, opaquely, as the occlusion's proof needs.
    bool allOccludable = true;
    Counts counts;

    // The frame's decisions, body by body in the drawing order.
    enum class Skip : unsigned char { none, offscreen, occluded, occluder };
    std::vector<Skip> skips;
    // Per gathered body: outside the clip volume, and its footprint in the
    // window.
    std::vector<unsigned char> outside;
    std::vector<OcclusionCells::Footprint> footprints;
    struct Candidate
    {
        double depth;
        irr::u32 index;
    };
    std::vector<Candidate> candidates;
    // Boxes smaller than this in the window, in pixels, cover too little to
    // be worth their outline; all occluders together may cover this many
    // windows' worth of blocks, overlaps counted again, and no more than so
    // many blocks for each body in front of the camera, times one for every
    // so many bodies in front (at least once).
    static constexpr double leastOccluderPixels = 16, occluderBlockBudget = 16, occluderBlocksPerBody = 64,
                            bodiesForMoreBlocks = 1024;
    OcclusionCells cells;
    ConvexMesh convexMeshes;
};
