#pragma once

#include <irrlicht.h>

#include <vector>

// Whether a mesh buffer is the closed surface of a convex solid, and if so
// a cube inside that solid, for the occlusion (OcclusionCells::addInnerCube).
//
// What is checked, on the vertex positions as the buffer holds them: every
// triangle either has two corners at the very same position (it covers no
// pixel, and its edges cancel) or spans a plane; every edge between two
// positions is walked once each way, so the surface is closed and wound
// alike throughout, and shared edges end at the very same positions, which
// OpenGL rasterises without a gap; all positions lie on one side of every
// triangle's plane, so each is a face of the convex hull of the positions,
// and a closed surface made of such faces is that hull's whole boundary.
// The cube, about the bounding box's centre, lies inside every face's plane
// by a margin, and so inside the solid: every line of sight through the cube
// crosses the surface.
//
// The check costs some hundred thousand steps for a ball; a few shapes
// already found are kept by their whole content, positions and indices, so
// that a buffer is taken for one of them only when it holds exactly the same.
class ConvexMesh
{
public:
    // The cube in the buffer's own coordinates; false where the buffer is
    // not such a surface.
    bool innerCube(const irr::scene::IMeshBuffer& buffer, irr::core::aabbox3df& cube);

    // The most vertices and indices of a buffer looked at.
    static constexpr irr::u32 maxVertices = 1024, maxIndices = 6144;

private:
    struct Shape
    {
        std::vector<irr::f32> positions; // x, y, z of every vertex
        std::vector<irr::u16> indices;
        bool convex = false;
        irr::core::aabbox3df cube;
    };
    static bool check(const Shape& shape, const irr::core::aabbox3df& bounds, irr::core::aabbox3df& cube);
    std::vector<Shape> known;
    std::size_t next = 0; // the one replaced when a new shape comes
    static constexpr std::size_t kept = 8;
    std::vector<irr::f32> positions; // the buffer at hand
};
