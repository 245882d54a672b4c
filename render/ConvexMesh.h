#pragma once

#include <irrlicht.h>

#include <vector>

// Whether a mesh buffer is the closed surface of a convex solid, and if so a
// ball inside that solid, for the occlusion (OcclusionCells::addInnerBall).
//
// What is checked, on the vertex positions as the buffer holds them: every
// triangle either has two corners at the very same position (it covers no
// pixel, and its edges cancel), or is a sliver with two corners a rounding
// apart (the engine's ball closes its poles so), or spans a plane; every
// edge is walked once each way, so the surface is closed and wound alike,
// and shared edges end at the very same positions, which OpenGL rasterises
// without a gap; all positions lie on one side of the plane of every face
// that spans one, so each is a face of the convex hull of the positions,
// and a closed surface of such faces and of slivers along their edges
// covers the hull's whole boundary. The ball is one that the hull holds,
// found from how far the positions reach in each of many directions, made a
// tenth smaller: every line of sight through it crosses the surface.
//
// The check costs some hundreds of thousands of steps for a ball; a few
// shapes already found are kept by their whole content, positions and
// indices, so that a buffer is taken for one of them only when it holds
// exactly the same, and no more than a few new ones are checked a frame.
class ConvexMesh
{
public:
    // Starts a frame: a few new shapes may be checked again.
    void startFrame() { checksLeft = checksPerFrame; }

    // The ball in the buffer's own coordinates; false where the buffer is
    // not such a surface, or is a new shape when no more may be checked this
    // frame.
    bool innerBall(const irr::scene::IMeshBuffer& buffer, irr::core::vector3df& centre, double& radius);

    // The most vertices and indices of a buffer looked at.
    static constexpr irr::u32 maxVertices = 1024, maxIndices = 6144;
    // How close two corners of a sliver lie, relative to the size of the
    // bounding box.
    static constexpr double sliverSize = 1e-6;

private:
    struct Shape
    {
        std::vector<irr::f32> positions; // x, y, z of every vertex
        std::vector<irr::u16> indices;
        bool convex = false;
        irr::core::vector3df centre;
        double radius = 0;
    };
    static bool check(Shape& shape, const irr::core::aabbox3df& bounds);
    std::vector<Shape> known;
    std::size_t next = 0; // the one replaced when a new shape comes
    static constexpr std::size_t kept = 16;
    static constexpr int checksPerFrame = 2;
    int checksLeft = checksPerFrame;
    std::vector<irr::f32> positions; // the buffer at hand
};
