#include "render/ConvexMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

using namespace irr;

bool ConvexMesh::innerCube(const scene::IMeshBuffer& buffer, core::aabbox3df& cube)
{
    if (buffer.getVertexType() != video::EVT_STANDARD || buffer.getIndexType() != video::EIT_16BIT
        || buffer.getVertexCount() > maxVertices || buffer.getIndexCount() > maxIndices
        || buffer.getIndexCount() % 3 != 0 || buffer.getIndexCount() == 0)
        return false;
    const auto* vertices = static_cast<const video::S3DVertex*>(buffer.getVertices());
    const u32 vertexCount = buffer.getVertexCount(), indexCount = buffer.getIndexCount();
    positions.resize(std::size_t(vertexCount) * 3);
    for (u32 i = 0; i < vertexCount; ++i) {
        positions[3 * i] = vertices[i].Pos.X;
        positions[3 * i + 1] = vertices[i].Pos.Y;
        positions[3 * i + 2] = vertices[i].Pos.Z;
    }
    const u16* indices = buffer.getIndices();
    for (const Shape& shape : known)
        if (shape.positions.size() == positions.size() && shape.indices.size() == indexCount
            && std::memcmp(shape.positions.data(), positions.data(), positions.size() * sizeof(f32)) == 0
            && std::memcmp(shape.indices.data(), indices, indexCount * sizeof(u16)) == 0) {
            cube = shape.cube;
            return shape.convex;
        }
    Shape shape;
    shape.positions = positions;
    shape.indices.assign(indices, indices + indexCount);
    shape.convex = check(shape, buffer.getBoundingBox(), shape.cube);
    cube = shape.cube;
    const bool convex = shape.convex;
    if (known.size() < kept)
        known.push_back(std::move(shape));
    else
        known[next++ % kept] = std::move(shape);
    return convex;
}

bool ConvexMesh::check(const Shape& shape, const core::aabbox3df& bounds, core::aabbox3df& cube)
{
    const u32 vertexCount = u32(shape.positions.size() / 3);
    // Positions by their bits: each vertex's first vertex at the same place.
    std::vector<u32> same(vertexCount);
    for (u32 i = 0; i < vertexCount; ++i) {
        same[i] = i;
        for (u32 j = 0; j < i; ++j)
            if (std::memcmp(&shape.positions[3 * j], &shape.positions[3 * i], 3 * sizeof(f32)) == 0) {
                same[i] = same[j];
                break;
            }
    }
    auto at = [&](u32 vertex, int axis) { return double(shape.positions[3 * vertex + u32(axis)]); };
    const double size = std::max({double(bounds.MaxEdge.X - bounds.MinEdge.X), double(bounds.MaxEdge.Y - bounds.MinEdge.Y),
                                  double(bounds.MaxEdge.Z - bounds.MinEdge.Z)});
    if (!(size > 0) || !std::isfinite(size))
        return false;
    for (u32 i = 0; i < vertexCount; ++i)
        if (!bounds.isPointInside(core::vector3df(f32(at(i, 0)), f32(at(i, 1)), f32(at(i, 2)))))
            return false;

    struct Plane
    {
        double n[3], c;
    };
    std::vector<Plane> planes;
    std::vector<std::pair<u32, u32>> edges;
    for (std::size_t t = 0; t < shape.indices.size(); t += 3) {
        u32 c[3];
        for (int k = 0; k < 3; ++k) {
            if (shape.indices[t + std::size_t(k)] >= vertexCount)
                return false;
            c[k] = same[shape.indices[t + std::size_t(k)]];
        }
        if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0])
            continue; // covers nothing; its two edges between distinct places cancel
        double u[3], v[3];
        for (int axis = 0; axis < 3; ++axis) {
            u[axis] = at(c[1], axis) - at(c[0], axis);
            v[axis] = at(c[2], axis) - at(c[0], axis);
        }
        Plane plane;
        plane.n[0] = u[1] * v[2] - u[2] * v[1];
        plane.n[1] = u[2] * v[0] - u[0] * v[2];
        plane.n[2] = u[0] * v[1] - u[1] * v[0];
        const double length = std::sqrt(plane.n[0] * plane.n[0] + plane.n[1] * plane.n[1] + plane.n[2] * plane.n[2]);
        if (!(length > 1e-9 * size * size))
            return false;
        for (double& component : plane.n)
            component /= length;
        plane.c = plane.n[0] * at(c[0], 0) + plane.n[1] * at(c[0], 1) + plane.n[2] * at(c[0], 2);
        planes.push_back(plane);
        for (int k = 0; k < 3; ++k)
            edges.push_back({c[k], c[(k + 1) % 3]});
    }
    if (planes.size() < 4)
        return false;
    // Closed, wound alike: every edge once each way.
    std::sort(edges.begin(), edges.end());
    for (std::size_t i = 0; i < edges.size(); ++i) {
        if (i + 1 < edges.size() && edges[i] == edges[i + 1])
            return false;
        if (!std::binary_search(edges.begin(), edges.end(), std::make_pair(edges[i].second, edges[i].first)))
            return false;
    }
    // Convex: every position on the same side of every plane, and the same
    // side for all of them.
    const double tolerance = 1e-6 * size;
    int side = 0;
    for (Plane& plane : planes) {
        bool behind = true, ahead = true;
        for (u32 i = 0; i < vertexCount; ++i) {
            if (same[i] != i)
                continue;
            const double distance = plane.n[0] * at(i, 0) + plane.n[1] * at(i, 1) + plane.n[2] * at(i, 2) - plane.c;
            behind = behind && distance <= tolerance;
            ahead = ahead && distance >= -tolerance;
        }
        const int planeSide = behind ? 1 : ahead ? -1 : 0;
        if (planeSide == 0 || (side != 0 && planeSide != side))
            return false;
        side = planeSide;
    }
    // The cube about the centre, inside every plane by a tenth of the room
    // there is and by far more than rounding.
    const core::vector3df centre = bounds.getCenter();
    const double o[3] = {centre.X, centre.Y, centre.Z};
    double half = size;
    for (const Plane& plane : planes) {
        const double s = double(side);
        const double room = s * (plane.c - (plane.n[0] * o[0] + plane.n[1] * o[1] + plane.n[2] * o[2]));
        const double spread = std::fabs(plane.n[0]) + std::fabs(plane.n[1]) + std::fabs(plane.n[2]);
        half = std::min(half, room / spread);
    }
    half = 0.9 * half - 1e-4 * size;
    if (!(half > 0))
        return false;
    const f32 h = f32(half);
    cube = core::aabbox3df(centre.X - h, centre.Y - h, centre.Z - h, centre.X + h, centre.Y + h, centre.Z + h);
    return true;
}
