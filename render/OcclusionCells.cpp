#include "render/OcclusionCells.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace irr;

namespace {

constexpr double uncovered = std::numeric_limits<double>::infinity();

// How far inside a triangle a cell's pixels must lie to count as surely
// covered, in pixels: far above where OpenGL's snapping of vertices to its
// subpixel grid and its single-precision arithmetic can put an edge.
constexpr double coverMargin = 1.0;
// How far a vertex may move in that snapping, taken generously, in pixels;
// it tilts the triangle's depth plane by up to this over its least height.
constexpr double snapping = 1.0 / 16;
// Triangles smaller or thinner than this cover nothing here: nearly edge-on,
// their winding, and with it their culling, is in doubt.
constexpr double leastArea = 4.0, leastHeight = 2.0;
// Occluder vertices must lie this far inside the near and far planes, and
// no further out sideways than this, so that OpenGL clips nothing of them.
constexpr double depthInset = 1e-6, widest = 64.0;

double cross(const double ax, const double ay, const double bx, const double by)
{
    return ax * by - ay * bx;
}

} // namespace

double OcclusionCells::Footprint::visibleArea(const int view[4]) const
{
    const double width = std::min(maxX, double(view[0] + view[2])) - std::max(minX, double(view[0]));
    const double height = std::min(maxY, double(view[1] + view[3])) - std::max(minY, double(view[1]));
    return width > 0 && height > 0 ? width * height : 0;
}

void OcclusionCells::reset(const int view[4], double nearDepth, double farDepth, int depthBits)
{
    for (int i = 0; i < 4; ++i)
        viewport[i] = view[i];
    depthNear = nearDepth;
    depthFar = farDepth;
    const bool known = view[2] > 0 && view[3] > 0 && view[2] <= 1 << 15 && view[3] <= 1 << 15 && depthBits >= 8
                       && depthBits <= 32 && nearDepth >= 0 && farDepth <= 1 && nearDepth < farDepth;
    // Two steps of the depth buffer, of a 16-bit one where it has more
    // bits, and a little more for the rounding of single precision near the
    // far end.
    depthMargin = known ? 2.0 / (std::ldexp(1.0, std::min(depthBits, 16)) - 1) + 1e-6 : uncovered;
    columns = known ? (view[2] + cellPixels - 1) / cellPixels : 0;
    rows = known ? (view[3] + cellPixels - 1) / cellPixels : 0;
    cells.assign(std::size_t(columns) * std::size_t(rows), uncovered);
}

OcclusionCells::Footprint OcclusionCells::footprint(const double clip[8][4], double nearDepth, double farDepth,
                                                    const int view[4])
{
    Footprint area;
    area.minX = area.minY = area.minDepth = uncovered;
    area.maxX = area.maxY = -uncovered;
    for (int corner = 0; corner < 8; ++corner) {
        const double w = clip[corner][3];
        if (!(w > 0))
            return Footprint();
        const double x = view[0] + (clip[corner][0] / w + 1) * view[2] / 2;
        const double y = view[1] + (clip[corner][1] / w + 1) * view[3] / 2;
        const double depth = nearDepth + (clip[corner][2] / w + 1) * (farDepth - nearDepth) / 2;
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(depth))
            return Footprint();
        area.minX = std::min(area.minX, x);
        area.maxX = std::max(area.maxX, x);
        area.minY = std::min(area.minY, y);
        area.maxY = std::max(area.maxY, y);
        area.minDepth = std::min(area.minDepth, depth);
    }
    area.inFront = true;
    return area;
}

OcclusionCells::WindowPoint OcclusionCells::toWindow(const double clip[4]) const
{
    WindowPoint point{0, 0, 0, false};
    const double w = clip[3];
    if (!(w > 0))
        return point;
    const double x = clip[0] / w, y = clip[1] / w, z = clip[2] / w;
    point.usable = std::fabs(x) <= widest && std::fabs(y) <= widest && z > -1 + depthInset && z < 1 - depthInset;
    point.x = viewport[0] + (x + 1) * viewport[2] / 2;
    point.y = viewport[1] + (y + 1) * viewport[3] / 2;
    point.depth = depthNear + (z + 1) * (depthFar - depthNear) / 2;
    return point;
}

void OcclusionCells::addOccluder(const double m[16], const scene::IMeshBuffer& buffer, bool frontCounterClockwise,
                                 bool drawsFront, bool drawsBack)
{
    if (cells.empty() || buffer.getVertexType() != video::EVT_STANDARD || buffer.getIndexType() != video::EIT_16BIT)
        return;
    const auto* vertices = static_cast<const video::S3DVertex*>(buffer.getVertices());
    const u32 vertexCount = buffer.getVertexCount();
    points.resize(vertexCount);
    for (u32 i = 0; i < vertexCount; ++i) {
        const core::vector3df& p = vertices[i].Pos;
        double clip[4];
        for (int row = 0; row < 4; ++row)
            clip[row] = m[row] * p.X + m[4 + row] * p.Y + m[8 + row] * p.Z + m[12 + row];
        points[i] = toWindow(clip);
    }
    const u16* indices = buffer.getIndices();
    const u32 triangleCount = buffer.getIndexCount() / 3;
    // Whether triangle t will be drawn, and surely so; its winding's sign.
    auto drawn = [&](u32 t, double& area) {
        const u16* index = indices + 3 * t;
        if (index[0] >= vertexCount || index[1] >= vertexCount || index[2] >= vertexCount)
            return false;
        const WindowPoint &a = points[index[0]], &b = points[index[1]], &c = points[index[2]];
        if (!a.usable || !b.usable || !c.usable)
            return false;
        area = cross(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y) / 2;
        const double longest = std::max({std::hypot(b.x - a.x, b.y - a.y), std::hypot(c.x - b.x, c.y - b.y),
                                         std::hypot(a.x - c.x, a.y - c.y)});
        if (!(std::fabs(area) >= leastArea) || !(2 * std::fabs(area) / longest >= leastHeight))
            return false;
        const bool front = (area > 0) == frontCounterClockwise;
        return front ? drawsFront : drawsBack;
    };
    for (u32 t = 0; t < triangleCount; ++t) {
        double area = 0;
        if (!drawn(t, area))
            continue;
        const u16* first = indices + 3 * t;
        const WindowPoint* triangle[1][3] = {{&points[first[0]], &points[first[1]], &points[first[2]]}};
        // The next triangle, where it shares an edge with this one and the
        // two make a convex quad, covers with it the cells along that edge.
        double nextArea = 0;
        if (t + 1 < triangleCount && drawn(t + 1, nextArea) && (nextArea > 0) == (area > 0)) {
            const u16* second = indices + 3 * (t + 1);
            for (int k = 0; k < 3; ++k) {
                const u16 u = first[(k + 1) % 3], v = first[(k + 2) % 3];
                int shared = 0, other = -1;
                for (int j = 0; j < 3; ++j) {
                    if (second[j] == u || second[j] == v)
                        ++shared;
                    else
                        other = second[j];
                }
                if (shared != 2 || other < 0 || other == first[k])
                    continue;
                const WindowPoint quad[4] = {points[first[k]], points[u], points[u16(other)], points[v]};
                bool convex = true;
                for (int i = 0; i < 4 && convex; ++i) {
                    const WindowPoint &p = quad[i], &q = quad[(i + 1) % 4], &r = quad[(i + 2) % 4];
                    const double turn = cross(q.x - p.x, q.y - p.y, r.x - q.x, r.y - q.y);
                    convex = area > 0 ? turn > leastArea : turn < -leastArea;
                }
                if (!convex)
                    break;
                const WindowPoint* both[2][3] = {
                    {&points[first[0]], &points[first[1]], &points[first[2]]},
                    {&points[second[0]], &points[second[1]], &points[second[2]]}};
                coverPolygon(quad, 4, both, 2);
                ++t;
                triangle[0][0] = nullptr;
                break;
            }
        }
        if (triangle[0][0]) {
            const WindowPoint corners[3] = {*triangle[0][0], *triangle[0][1], *triangle[0][2]};
            coverPolygon(corners, 3, triangle, 1);
        }
    }
}

void OcclusionCells::coverPolygon(const WindowPoint* polygon, int count, const WindowPoint* triangles[][3],
                                  int triangleCount)
{
    double area = 0, minX = uncovered, maxX = -uncovered, minY = uncovered, maxY = -uncovered;
    double deepest = -uncovered;
    for (int i = 0; i < count; ++i) {
        const WindowPoint &p = polygon[i], &q = polygon[(i + 1) % count];
        area += cross(p.x, p.y, q.x, q.y);
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
        deepest = std::max(deepest, p.depth);
    }
    const double inward = area > 0 ? 1 : -1;
    // Each edge as a line whose signed distance grows inwards.
    double edgeX[4], edgeY[4], edgeC[4];
    for (int i = 0; i < count; ++i) {
        const WindowPoint &p = polygon[i], &q = polygon[(i + 1) % count];
        const double length = std::hypot(q.x - p.x, q.y - p.y);
        edgeX[i] = -inward * (q.y - p.y) / length;
        edgeY[i] = inward * (q.x - p.x) / length;
        edgeC[i] = -(edgeX[i] * p.x + edgeY[i] * p.y);
    }
    // Each triangle's depth as a plane over the window, and how far the
    // snapping of its vertices may tilt it.
    double planeA[2], planeB[2], planeC[2], planeSlack[2];
    for (int t = 0; t < triangleCount; ++t) {
        const WindowPoint &a = *triangles[t][0], &b = *triangles[t][1], &c = *triangles[t][2];
        const double twice = cross(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
        planeA[t] = cross(b.depth - a.depth, b.y - a.y, c.depth - a.depth, c.y - a.y) / twice;
        planeB[t] = cross(b.x - a.x, b.depth - a.depth, c.x - a.x, c.depth - a.depth) / twice;
        planeC[t] = a.depth - planeA[t] * a.x - planeB[t] * a.y;
        const double longest = std::max({std::hypot(b.x - a.x, b.y - a.y), std::hypot(c.x - b.x, c.y - b.y),
                                         std::hypot(a.x - c.x, a.y - c.y)});
        const double height = std::fabs(twice) / longest;
        const double spread = std::max({a.depth, b.depth, c.depth}) - std::min({a.depth, b.depth, c.depth});
        planeSlack[t] = 6 * snapping / height * spread;
    }

    const double left = viewport[0], bottom = viewport[1];
    const int firstColumn = int(std::clamp(std::floor((minX - left) / cellPixels), 0.0, double(columns)));
    const int lastColumn = int(std::clamp(std::floor((maxX - left) / cellPixels), -1.0, double(columns - 1)));
    const int firstRow = int(std::clamp(std::floor((minY - bottom) / cellPixels), 0.0, double(rows)));
    const int lastRow = int(std::clamp(std::floor((maxY - bottom) / cellPixels), -1.0, double(rows - 1)));
    for (int row = firstRow; row <= lastRow; ++row) {
        // The cell's corners, within the viewport: every sample of its
        // pixels lies in between, whether the window is multisampled or not.
        const double y0 = bottom + row * cellPixels;
        const double y1 = std::min(y0 + cellPixels, bottom + viewport[3]);
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const double x0 = left + column * cellPixels;
            const double x1 = std::min(x0 + cellPixels, left + viewport[2]);
            const double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
            bool inside = true;
            for (int corner = 0; corner < 4 && inside; ++corner)
                for (int i = 0; i < count && inside; ++i)
                    inside = edgeX[i] * xs[corner] + edgeY[i] * ys[corner] + edgeC[i] >= coverMargin;
            if (!inside)
                continue;
            // Depth is affine over the window within a triangle: its
            // greatest value over the cell lies at one of these corners.
            double bound = -uncovered;
            for (int t = 0; t < triangleCount; ++t)
                for (int corner = 0; corner < 4; ++corner)
                    bound = std::max(bound, planeA[t] * xs[corner] + planeB[t] * ys[corner] + planeC[t]
                                                + planeSlack[t]);
            // No fragment's depth exceeds its triangle's deepest vertex.
            bound = std::min(bound, deepest);
            double& cell = cells[std::size_t(row) * std::size_t(columns) + std::size_t(column)];
            if (std::isfinite(bound))
                cell = std::min(cell, bound);
        }
    }
}

bool OcclusionCells::hides(const Footprint& body) const
{
    if (!body.inFront || cells.empty())
        return false;
    const double left = viewport[0], bottom = viewport[1];
    // A pixel's worth around the corners' projections.
    const double minX = body.minX - 1, maxX = body.maxX + 1, minY = body.minY - 1, maxY = body.maxY + 1;
    if (!(maxX >= left && minX < left + viewport[2] && maxY >= bottom && minY < bottom + viewport[3]))
        return false;
    const int firstColumn = int(std::clamp(std::floor((minX - left) / cellPixels), 0.0, double(columns - 1)));
    const int lastColumn = int(std::clamp(std::floor((maxX - left) / cellPixels), 0.0, double(columns - 1)));
    const int firstRow = int(std::clamp(std::floor((minY - bottom) / cellPixels), 0.0, double(rows - 1)));
    const int lastRow = int(std::clamp(std::floor((maxY - bottom) / cellPixels), 0.0, double(rows - 1)));
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = firstColumn; column <= lastColumn; ++column)
            if (!(body.minDepth > cells[std::size_t(row) * std::size_t(columns) + std::size_t(column)] + depthMargin))
                return false;
    return true;
}

int OcclusionCells::coveredCells() const
{
    return int(std::count_if(cells.begin(), cells.end(), [](double depth) { return depth != uncovered; }));
}
