#pragma once

#include <irrlicht.h>

#include <vector>

// Which bodies a frame can leave out because others hide them, decided
// before any of them is drawn and provably without changing a pixel.
//
// Some boxes, the occluders, are drawn in any case. A box is a closed mesh
// whose triangles halve the faces of its bounding box, each edge shared by
// two of them with the very same corners; seen wholly in front of the
// camera, the triangles its material's culling keeps (those wound one way)
// tile the convex hull of its corners' projections without a gap, since each
// line of sight through it enters once and leaves once. The window is kept
// in blocks of 2 x 2 pixels: every block that lies wholly inside that hull,
// by a margin of half a pixel, is covered, and records a depth that no
// fragment of those triangles on it can exceed (their depth planes over the
// block, each capped by its deepest vertex). Blocks are covered by any
// occluder, so a column of boxes covers its seams where their hulls overlap.
// A body is hidden when its box lies wholly in front of the camera, and on
// every block its outline reaches, a pixel's worth around, the nearest
// corner of its box lies more than two steps of a 16-bit depth buffer behind
// what the block records; cells of 8 x 8 pixels, holding the deepest of
// their blocks, decide most bodies at once.
//
// Why that changes no pixel: with every material opaque, writing depth and
// testing with "less or equal", a pixel (each sample of it, where the window
// is multisampled) ends with the colour of the last fragment that had the
// least depth drawn there, whatever the order; the hidden body's fragments
// are all deeper than the occluder's fragment on the same sample, so they
// are never that one, and leaving them out changes neither colour nor
// depth. Its fragments lie inside the footprint (the box holds the body, and
// with the whole box in front of the camera its corners' projections bound
// it); their depth is at least the nearest corner's (the depth of a point is
// a linear-fractional function of it, whose least value over a box lies on a
// corner). The margins, half a pixel and two depth steps, lie far above what
// OpenGL's single-precision arithmetic, its snapping of vertices to the
// subpixel grid and the depth buffer's rounding can move. Anything outside
// those cases — a box near the near or far plane, a face nearly edge-on, a
// mesh that is not a closed box, a body reaching behind the camera — covers
// nothing or hides nothing.
class OcclusionCells
{
public:
    static constexpr int cellPixels = 8;
    // Coverage is kept for blocks of 2 x 2 pixels: a quarter of the work of
    // single pixels, and about as much covered.
    static constexpr int blockPixels = 2;
    // The most triangles a box's mesh has here: two to a face.
    static constexpr irr::u32 maxTriangles = 12;

    // Starts a frame with no cell covered: the viewport and depth range as
    // OpenGL holds them, and the depth buffer's bits.
    void reset(const int viewport[4], double depthNear, double depthFar, int depthBits);

    // A box's window footprint, from its corners' clip coordinates.
    struct Footprint
    {
        bool inFront = false; // every corner in front of the camera
        double minX = 0, minY = 0, maxX = 0, maxY = 0, minDepth = 0;
        double x[8] = {}, y[8] = {}; // the corners in the window
        // The footprint's area within the viewport, in pixels.
        double visibleArea(const int viewport[4]) const;
    };
    static Footprint footprint(const double clip[8][4], double depthNear, double depthFar, const int viewport[4]);

    // Covers the blocks of pixels that a box's mesh buffer, placed by `placed` (its
    // own coordinates to clip coordinates), surely covers once drawn; how
    // many blocks it covers. Front faces wind counter-clockwise in the window
    // when `frontCounterClockwise`; `drawsFront` and `drawsBack` say which
    // the material's culling keeps.
    long addOccluder(const double placed[16], const irr::scene::IMeshBuffer& buffer, bool frontCounterClockwise,
                     bool drawsFront, bool drawsBack);

    // Covers the blocks that a closed convex mesh surely covers once drawn,
    // with either winding or both: those inside the outline of 26 points of
    // a ball inside the solid (ConvexMesh), by the margin. A line of sight
    // through the ball crosses the surface; the faces facing the eye project
    // one to one onto the solid's outline, and wherever a point lies farther
    // inside that outline than OpenGL's snapping can move an edge, the
    // snapped triangles still cover it; and a closed surface covers every
    // point of the window as often with one winding as with the other.
    // `bounds` holds the mesh; how many blocks it covers.
    long addInnerBall(const double placed[16], const irr::core::aabbox3df& bounds, const irr::core::vector3df& centre,
                      double radius,
                      bool drawsFront, bool drawsBack);

    // Whether every fragment of a body with this footprint lies behind what
    // the occluders draw.
    bool hides(const Footprint& body) const;

    // Blocks covered so far, for the tests.
    int coveredBlocks() const;

private:
    struct WindowPoint
    {
        double x, y, depth;
        bool usable; // in front of the near plane, short of the far one
    };
    WindowPoint toWindow(const double clip[4]) const;
    bool pixelHidden(int x, int y, double depth) const;
    void updateCells(int firstX, int firstY, int lastX, int lastY);
    void markCovered(int firstX, int firstY, int lastX, int lastY);

    int windowSize[2] = {0, 0};
    // The grid of blocks, in blocks; positions in the window are kept in
    // blocks too, from the viewport's lower left corner.
    int viewport[4] = {0, 0, 0, 0};
    double depthNear = 0, depthFar = 1;
    double depthMargin = 0;
    int columns = 0, rows = 0;
    // Per pixel (row by row from the viewport's lower left) and per cell,
    // the greatest depth an occluder's fragment can have there; infinite
    // where no occluder covers it.
    std::vector<float> pixels;
    std::vector<double> cells;
    // The blocks covered since the last reset, first and last column and
    // row; empty when the last is before the first.
    int dirty[4] = {0, 0, -1, -1};
    std::vector<double> row; // one row's bounds while an occluder is drawn
};
