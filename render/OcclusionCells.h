#pragma once

#include <irrlicht.h>

#include <vector>

// Which bodies a frame can leave out because others hide them, decided
// before any of them is drawn and provably without changing a pixel.
//
// The window is cut into cells of 8 x 8 pixels. A few large bodies, the
// occluders, are drawn in any case; for each of their triangles the engine
// will draw (by the culling of their material), every cell whose pixels all
// lie wholly inside the triangle, or inside the convex quad it forms with its
// neighbour across a shared edge, by a margin of a pixel, is covered, and
// the cell records a depth that no fragment of that triangle in the cell
// can exceed. A body is hidden when its box lies wholly in front of the
// camera, and on every cell its window footprint touches, the nearest
// corner of its box lies more than two steps of the depth buffer behind
// what the cell records.
//
// Why that changes no pixel: with every material opaque, writing depth and
// testing with "less or equal", a pixel (each sample of it, where the window
// is multisampled) ends with the colour of the last fragment that had the
// least depth drawn there, whatever the order; the hidden body's fragments
// are all deeper than the occluder's fragment on the same sample, so they
// are never that one, and leaving them out changes neither colour nor
// depth. Its fragments lie inside the footprint (the box
// holds the body, and with the whole box in front of the camera its corners'
// projections bound it); their depth is at least the nearest corner's (the
// depth of a point is a linear-fractional function of it, whose least value
// over a box lies on a corner). The margins, a pixel and two depth steps,
// lie far above what OpenGL's single-precision arithmetic, its snapping of
// vertices to the subpixel grid and the depth buffer's rounding can move.
// Anything outside those cases — a triangle near the near or far plane,
// nearly edge-on or thin, a body reaching behind the camera — covers
// nothing or hides nothing.
class OcclusionCells
{
public:
    static constexpr int cellPixels = 8;

    // Starts a frame with no cell covered: the viewport and depth range as
    // OpenGL holds them, and the depth buffer's bits.
    void reset(const int viewport[4], double depthNear, double depthFar, int depthBits);

    // A box's window footprint, from its corners' clip coordinates.
    struct Footprint
    {
        bool inFront = false; // every corner in front of the camera
        double minX = 0, minY = 0, maxX = 0, maxY = 0, minDepth = 0;
        // The footprint's area within the viewport, in pixels.
        double visibleArea(const int viewport[4]) const;
    };
    static Footprint footprint(const double clip[8][4], double depthNear, double depthFar, const int viewport[4]);

    // Covers the cells that a mesh buffer, placed by `placed` (its own
    // coordinates to clip coordinates), surely covers once drawn. Front
    // faces wind counter-clockwise in the window when `frontCounterClockwise`;
    // `drawsFront` and `drawsBack` say which the material's culling keeps.
    void addOccluder(const double placed[16], const irr::scene::IMeshBuffer& buffer, bool frontCounterClockwise,
                     bool drawsFront, bool drawsBack);

    // Whether every fragment of a body with this footprint lies behind what
    // the occluders draw.
    bool hides(const Footprint& body) const;

    // Cells covered so far, for the tests.
    int coveredCells() const;

private:
    struct WindowPoint
    {
        double x, y, depth;
        bool usable; // in front of the near plane, short of the far one
    };
    WindowPoint toWindow(const double clip[4]) const;
    void coverPolygon(const WindowPoint* points, int count, const WindowPoint* triangles[][3], int triangleCount);

    int viewport[4] = {0, 0, 0, 0};
    double depthNear = 0, depthFar = 1;
    double depthMargin = 0;
    int columns = 0, rows = 0;
    // Per cell, the greatest depth an occluder's fragment can have there;
    // above the far end of the range where no occluder covers it.
    std::vector<double> cells;
    std::vector<WindowPoint> points;
};
