#include "render/OcclusionCells.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace irr;

namespace {

constexpr double uncovered = std::numeric_limits<double>::infinity();

// How far inside a box's outline a pixel must lie to count as surely
// covered, in pixels: far above where OpenGL's snapping of vertices to its
// subpixel grid and its single-precision arithmetic can put an edge.
constexpr double coverMargin = 0.5;
// How far a vertex may move in that snapping, taken generously, in pixels;
// it tilts a triangle's depth plane by up to this over its least height.
constexpr double snapping = 1.0 / 16;
// Faces smaller than this, nearly edge-on, leave their winding, and with it
// their culling, in doubt: such a box covers nothing.
constexpr double leastArea = 4.0;
// Occluder corners must lie this far inside the near and far planes, and no
// further out sideways than this, so that OpenGL clips nothing of them.
constexpr double depthInset = 1e-6, widest = 4.0;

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
    pixels.assign(known ? std::size_t(view[2]) * std::size_t(view[3]) : 0, float(uncovered));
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

namespace {

// Which corner of the box a position is, as three bits of min (0) or max
// (1) along x, y and z; -1 when it is none.
int cornerOf(const core::vector3df& p, const core::aabbox3df& box)
{
    int corner = 0;
    const f32 at[3] = {p.X, p.Y, p.Z}, low[3] = {box.MinEdge.X, box.MinEdge.Y, box.MinEdge.Z},
              high[3] = {box.MaxEdge.X, box.MaxEdge.Y, box.MaxEdge.Z};
    for (int axis = 0; axis < 3; ++axis) {
        if (at[axis] == high[axis])
            corner |= 1 << axis;
        else if (at[axis] != low[axis])
            return -1;
    }
    return corner;
}

// Whether the triangles are the closed surface of their bounding box: every
// vertex a corner, each face halved by two triangles along a diagonal, every
// edge once each way (so all wind alike, seen from outside).
bool isClosedBox(const scene::IMeshBuffer& buffer, int corners[])
{
    const core::aabbox3df& box = buffer.getBoundingBox();
    if (!(box.MinEdge.X < box.MaxEdge.X && box.MinEdge.Y < box.MaxEdge.Y && box.MinEdge.Z < box.MaxEdge.Z))
        return false;
    const auto* vertices = static_cast<const video::S3DVertex*>(buffer.getVertices());
    const u16* indices = buffer.getIndices();
    const u32 indexCount = buffer.getIndexCount();
    if (indexCount != 36)
        return false;
    int edges[8][8] = {};
    // Per face (axis, side): its triangles, and the corners they use.
    int faceTriangles[6] = {}, faceCorners[6] = {}, faceShared[6] = {~0, ~0, ~0, ~0, ~0, ~0};
    for (u32 i = 0; i < indexCount; i += 3) {
        int c[3];
        for (int k = 0; k < 3; ++k) {
            if (indices[i + k] >= buffer.getVertexCount())
                return false;
            c[k] = cornerOf(vertices[indices[i + k]].Pos, box);
            if (c[k] < 0)
                return false;
            corners[i + k] = c[k];
        }
        if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0])
            return false;
        // On one face: the three corners agree in one bit.
        const int same = ~(c[0] ^ c[1]) & ~(c[0] ^ c[2]) & 7;
        if (same == 0)
            return false;
        for (int k = 0; k < 3; ++k)
            ++edges[c[k]][c[(k + 1) % 3]];
        for (int axis = 0; axis < 3; ++axis)
            if (same & (1 << axis)) {
                const int face = 2 * axis + ((c[0] >> axis) & 1);
                ++faceTriangles[face];
                const int used = (1 << c[0]) | (1 << c[1]) | (1 << c[2]);
                faceCorners[face] |= used;
                faceShared[face] &= used;
            }
    }
    // Each face two triangles that halve it along a diagonal: together all
    // four of its corners, in common two that differ along both of its axes.
    for (int face = 0; face < 6; ++face) {
        if (faceTriangles[face] != 2 || __builtin_popcount(unsigned(faceCorners[face])) != 4
            || __builtin_popcount(unsigned(faceShared[face])) != 2)
            return false;
        const int a = __builtin_ctz(unsigned(faceShared[face]));
        const int b = 31 - __builtin_clz(unsigned(faceShared[face]));
        if (__builtin_popcount(unsigned(a ^ b)) != 2)
            return false;
    }
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b)
            if (edges[a][b] > 1 || edges[a][b] != edges[b][a])
                return false;
    return true;
}

} // namespace

bool OcclusionCells::addOccluder(const double m[16], const scene::IMeshBuffer& buffer, bool frontCounterClockwise,
                                 bool drawsFront, bool drawsBack)
{
    if (pixels.empty() || (!drawsFront && !drawsBack) || buffer.getVertexType() != video::EVT_STANDARD
        || buffer.getIndexType() != video::EIT_16BIT || buffer.getIndexCount() > 3 * maxTriangles)
        return false;
    int corners[3 * maxTriangles];
    if (!isClosedBox(buffer, corners))
        return false;
    // The box's corners in the window.
    const core::aabbox3df& box = buffer.getBoundingBox();
    WindowPoint at[8];
    for (int corner = 0; corner < 8; ++corner) {
        const double x = (corner & 1) ? box.MaxEdge.X : box.MinEdge.X;
        const double y = (corner & 2) ? box.MaxEdge.Y : box.MinEdge.Y;
        const double z = (corner & 4) ? box.MaxEdge.Z : box.MinEdge.Z;
        double clip[4];
        for (int row = 0; row < 4; ++row)
            clip[row] = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row];
        at[corner] = toWindow(clip);
        if (!at[corner].usable)
            return false;
    }
    // The triangles drawn: their depth planes over the window, how far the
    // snapping of their vertices may tilt them, their deepest vertex.
    struct Plane
    {
        double a, b, c, slack, deepest, minX, maxX, minY, maxY;
    };
    Plane planes[maxTriangles];
    int drawn = 0;
    const u32 triangleCount = buffer.getIndexCount() / 3;
    for (u32 t = 0; t < triangleCount; ++t) {
        const WindowPoint &p = at[corners[3 * t]], &q = at[corners[3 * t + 1]], &r = at[corners[3 * t + 2]];
        const double twice = cross(q.x - p.x, q.y - p.y, r.x - p.x, r.y - p.y);
        if (!(std::fabs(twice) >= 2 * leastArea))
            return false;
        const bool front = (twice > 0) == frontCounterClockwise;
        if (!(front ? drawsFront : drawsBack))
            continue;
        Plane& plane = planes[drawn++];
        plane.a = cross(q.depth - p.depth, q.y - p.y, r.depth - p.depth, r.y - p.y) / twice;
        plane.b = cross(q.x - p.x, q.depth - p.depth, r.x - p.x, r.depth - p.depth) / twice;
        plane.c = p.depth - plane.a * p.x - plane.b * p.y;
        const double longest = std::max({std::hypot(q.x - p.x, q.y - p.y), std::hypot(r.x - q.x, r.y - q.y),
                                         std::hypot(p.x - r.x, p.y - r.y)});
        plane.deepest = std::max({p.depth, q.depth, r.depth});
        plane.slack = 6 * snapping / (std::fabs(twice) / longest) * (plane.deepest - std::min({p.depth, q.depth, r.depth}));
        plane.minX = std::min({p.x, q.x, r.x}) - 1;
        plane.maxX = std::max({p.x, q.x, r.x}) + 1;
        plane.minY = std::min({p.y, q.y, r.y}) - 1;
        plane.maxY = std::max({p.y, q.y, r.y}) + 1;
    }
    if (drawn == 0)
        return false;

    // The outline: the convex hull of the corners (monotone chain), turning
    // counter-clockwise.
    int order[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    std::sort(order, order + 8, [&](int i, int j) { return at[i].x < at[j].x || (at[i].x == at[j].x && at[i].y < at[j].y); });
    int hull[16];
    int size = 0;
    auto turn = [&](int o, int a, int b) {
        return cross(at[a].x - at[o].x, at[a].y - at[o].y, at[b].x - at[o].x, at[b].y - at[o].y);
    };
    for (int i = 0; i < 8; ++i) {
        while (size >= 2 && turn(hull[size - 2], hull[size - 1], order[i]) <= 0)
            --size;
        hull[size++] = order[i];
    }
    for (int i = 6, lower = size + 1; i >= 0; --i) {
        while (size >= lower && turn(hull[size - 2], hull[size - 1], order[i]) <= 0)
            --size;
        hull[size++] = order[i];
    }
    --size; // the first point closes the chain
    if (size < 3)
        return false;
    double edgeX[8], edgeY[8], edgeC[8];
    double minX = uncovered, maxX = -uncovered, minY = uncovered, maxY = -uncovered;
    for (int i = 0; i < size; ++i) {
        const WindowPoint &p = at[hull[i]], &q = at[hull[(i + 1) % size]];
        const double length = std::hypot(q.x - p.x, q.y - p.y);
        edgeX[i] = -(q.y - p.y) / length;
        edgeY[i] = (q.x - p.x) / length;
        edgeC[i] = -(edgeX[i] * p.x + edgeY[i] * p.y);
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }

    const double left = viewport[0], bottom = viewport[1];
    const int firstX = int(std::clamp(std::floor(minX - left), 0.0, double(viewport[2])));
    const int lastX = int(std::clamp(std::floor(maxX - left), -1.0, double(viewport[2] - 1)));
    const int firstY = int(std::clamp(std::floor(minY - bottom), 0.0, double(viewport[3])));
    const int lastY = int(std::clamp(std::floor(maxY - bottom), -1.0, double(viewport[3] - 1)));
    bool covered = false;
    for (int y = firstY; y <= lastY; ++y) {
        const double y0 = bottom + y, y1 = y0 + 1;
        for (int x = firstX; x <= lastX; ++x) {
            // The pixel's corners: every sample of it lies in between,
            // whether the window is multisampled or not.
            const double x0 = left + x, x1 = x0 + 1;
            bool inside = true;
            for (int i = 0; i < size && inside; ++i) {
                // The corner nearest the edge decides.
                const double nearest = edgeX[i] * (edgeX[i] > 0 ? x0 : x1) + edgeY[i] * (edgeY[i] > 0 ? y0 : y1) + edgeC[i];
                inside = nearest >= coverMargin;
            }
            if (!inside)
                continue;
            // Depth is affine over the window within a triangle: its
            // greatest value over the pixel lies at a corner. Whichever drawn
            // triangle covers a sample, its depth there is within this.
            double bound = -uncovered;
            const double cx = x0 + 0.5, cy = y0 + 0.5;
            for (int t = 0; t < drawn; ++t) {
                const Plane& plane = planes[t];
                if (x1 < plane.minX || x0 > plane.maxX || y1 < plane.minY || y0 > plane.maxY)
                    continue;
                const double top = plane.a * cx + plane.b * cy + plane.c + (std::fabs(plane.a) + std::fabs(plane.b)) / 2
                                   + plane.slack;
                bound = std::max(bound, std::min(top, plane.deepest));
            }
            if (!std::isfinite(bound))
                continue;
            float& pixel = pixels[std::size_t(y) * std::size_t(viewport[2]) + std::size_t(x)];
            // Rounded up, so that it stays a bound.
            const float stored = std::nextafter(float(bound), float(uncovered));
            if (stored < pixel)
                pixel = stored;
            covered = true;
        }
    }
    return covered;
}

void OcclusionCells::finish()
{
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            double deepest = -uncovered;
            const int x1 = std::min((column + 1) * cellPixels, viewport[2]);
            const int y1 = std::min((row + 1) * cellPixels, viewport[3]);
            for (int y = row * cellPixels; y < y1; ++y)
                for (int x = column * cellPixels; x < x1; ++x)
                    deepest = std::max(deepest, double(pixels[std::size_t(y) * std::size_t(viewport[2]) + std::size_t(x)]));
            cells[std::size_t(row) * std::size_t(columns) + std::size_t(column)] = deepest;
        }
}

bool OcclusionCells::pixelHidden(int x, int y, double depth) const
{
    return depth > double(pixels[std::size_t(y) * std::size_t(viewport[2]) + std::size_t(x)]) + depthMargin;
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
    const int pixelX0 = int(std::clamp(std::floor(minX - left), 0.0, double(viewport[2] - 1)));
    const int pixelX1 = int(std::clamp(std::floor(maxX - left), 0.0, double(viewport[2] - 1)));
    const int pixelY0 = int(std::clamp(std::floor(minY - bottom), 0.0, double(viewport[3] - 1)));
    const int pixelY1 = int(std::clamp(std::floor(maxY - bottom), 0.0, double(viewport[3] - 1)));
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = firstColumn; column <= lastColumn; ++column) {
            if (body.minDepth > cells[std::size_t(row) * std::size_t(columns) + std::size_t(column)] + depthMargin)
                continue;
            // The cell as a whole does not hide it: its pixels within the
            // footprint may.
            const int y1 = std::min((row + 1) * cellPixels - 1, pixelY1);
            const int x1 = std::min((column + 1) * cellPixels - 1, pixelX1);
            for (int y = std::max(row * cellPixels, pixelY0); y <= y1; ++y)
                for (int x = std::max(column * cellPixels, pixelX0); x <= x1; ++x)
                    if (!pixelHidden(x, y, body.minDepth))
                        return false;
        }
    return true;
}

int OcclusionCells::coveredPixels() const
{
    return int(std::count_if(pixels.begin(), pixels.end(), [](float depth) { return depth != float(uncovered); }));
}
