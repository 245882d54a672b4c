#include "render/ConvexMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

using namespace irr;

bool ConvexMesh::innerBall(const scene::IMeshBuffer& buffer, core::vector3df& centre, double& radius)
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
            centre = shape.centre;
            radius = shape.radius;
            return shape.convex;
        }
    // A new shape costs some hundred thousand steps: a few a frame.
    if (checksLeft == 0)
        return false;
    --checksLeft;
    Shape shape;
    shape.positions = positions;
    shape.indices.assign(indices, indices + indexCount);
    shape.convex = check(shape, buffer.getBoundingBox());
    centre = shape.centre;
    radius = shape.radius;
    const bool convex = shape.convex;
    if (known.size() < kept)
        known.push_back(std::move(shape));
    else
        known[next++ % kept] = std::move(shape);
    return convex;
}

bool ConvexMesh::check(Shape& shape, const core::aabbox3df& bounds)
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
    const double tiny = sliverSize * size;
    auto distance = [&](u32 a, u32 b) {
        return std::sqrt((at(a, 0) - at(b, 0)) * (at(a, 0) - at(b, 0)) + (at(a, 1) - at(b, 1)) * (at(a, 1) - at(b, 1))
                         + (at(a, 2) - at(b, 2)) * (at(a, 2) - at(b, 2)));
    };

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
        for (int k = 0; k < 3; ++k)
            edges.push_back({c[k], c[(k + 1) % 3]});
        // A sliver, two corners a rounding apart, has no plane to speak
        // of; it lies along its long edges, which other faces share.
        if (distance(c[0], c[1]) <= tiny || distance(c[1], c[2]) <= tiny || distance(c[2], c[0]) <= tiny)
            continue;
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
        if (!(length > 1e-6 * size * size))
            return false;
        for (double& component : plane.n)
            component /= length;
        plane.c = plane.n[0] * at(c[0], 0) + plane.n[1] * at(c[0], 1) + plane.n[2] * at(c[0], 2);
        planes.push_back(plane);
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
    // Every face a face of the convex hull: all positions on the same side
    // of every plane, and the same side for all of them.
    const double tolerance = 1e-6 * size;
    int side = 0;
    for (Plane& plane : planes) {
        bool behind = true, ahead = true;
        for (u32 i = 0; i < vertexCount; ++i) {
            if (same[i] != i)
                continue;
            const double off = plane.n[0] * at(i, 0) + plane.n[1] * at(i, 1) + plane.n[2] * at(i, 2) - plane.c;
            behind = behind && off <= tolerance;
            ahead = ahead && off >= -tolerance;
        }
        const int planeSide = behind ? 1 : ahead ? -1 : 0;
        if (planeSide == 0 || (side != 0 && planeSide != side))
            return false;
        side = planeSide;
    }
    // A ball about the centre inside the hull: in every direction u some
    // position reaches at least its radius, h(u) = max (p - centre) . u.
    // h is taken over a grid of directions on the faces of a cube, n by n
    // to a face; every direction lies within sqrt(2) / n of one of them, and
    // h changes by no more than the farthest position's distance times
    // that.
    const core::vector3df centre = bounds.getCenter();
    const double o[3] = {centre.X, centre.Y, centre.Z};
    double farthest = 0;
    for (u32 i = 0; i < vertexCount; ++i)
        farthest = std::max(farthest, std::sqrt((at(i, 0) - o[0]) * (at(i, 0) - o[0]) + (at(i, 1) - o[1]) * (at(i, 1) - o[1])
                                                + (at(i, 2) - o[2]) * (at(i, 2) - o[2])));
    constexpr int n = 16;
    double radius = farthest;
    for (int face = 0; face < 6; ++face)
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) {
                double u[3];
                const int axis = face / 2;
                u[axis] = face % 2 ? 1 : -1;
                u[(axis + 1) % 3] = -1 + (2 * a + 1.0) / n;
                u[(axis + 2) % 3] = -1 + (2 * b + 1.0) / n;
                const double length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
                double reach = -farthest;
                for (u32 i = 0; i < vertexCount; ++i)
                    reach = std::max(reach, ((at(i, 0) - o[0]) * u[0] + (at(i, 1) - o[1]) * u[1] + (at(i, 2) - o[2]) * u[2])
                                                / length);
                radius = std::min(radius, reach);
            }
    radius -= farthest * std::sqrt(2.0) / n;
    // A ball a tenth smaller, and far more than rounding.
    shape.centre = centre;
    shape.radius = 0.9 * radius - 1e-4 * size;
    if (!(shape.radius > 0))
        return false;
    return true;
}
