#include "render/OcclusionCells.h"

#include "render/ClipVolume.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace irr;

namespace {

constexpr double uncovered = std::numeric_limits<double>::infinity();

// How far inside a box's outline a pixel must lie to count as surely
// covered, in pixels: far above where OpenGL's snapping of vertices to its
// subpixel grid and its single-precision arithmetic can put an edge.
constexpr double coverMargin = 0.5 / OcclusionCells::blockPixels;
// How far a vertex may move in that snapping, taken generously, in pixels;
// it tilts a triangle's depth plane by up to this over its least height.
constexpr double snapping = 1.0 / 16 / OcclusionCells::blockPixels;
// Faces smaller than this, nearly edge-on, leave their winding, and with it
// their culling, in doubt: such a box covers nothing.
constexpr double leastArea = 4.0 / (OcclusionCells::blockPixels * OcclusionCells::blockPixels);
// How far around a body's outline its fragments may reach.
constexpr double reach = 1.0 / OcclusionCells::blockPixels;
constexpr int cellBlocks = OcclusionCells::cellPixels / OcclusionCells::blockPixels;
// Occluder corners must lie this far inside the near and far planes, and no
// further out sideways than this, so that OpenGL clips nothing of them.
constexpr double depthInset = 1e-6, widest = 4.0;

double cross(const double ax, const double ay, const double bx, const double by)
{
    return ax * by - ay * bx;
}

// The convex hull of eight points in the window, turning counter-clockwise,
// as lines whose signed distance grows inwards.
struct Outline
{
    static constexpr int most = 26;
    int size = 0;
    double edgeX[most], edgeY[most], edgeC[most];

    bool build(const double xs[8], const double ys[8]) { return build(xs, ys, 8); }

    bool build(const double xs[], const double ys[], int points)
    {
        if (points < 3 || points > most)
            return false;
        int order[most];
        for (int i = 0; i < points; ++i)
            order[i] = i;
        std::sort(order, order + points, [&](int i, int j) { return xs[i] < xs[j] || (xs[i] == xs[j] && ys[i] < ys[j]); });
        auto turn = [&](int o, int a, int b) { return cross(xs[a] - xs[o], ys[a] - ys[o], xs[b] - xs[o], ys[b] - ys[o]); };
        // Andrew's monotone chain: the lower hull, then the upper.
        int hull[2 * most + 1];
        int count = 0;
        for (int i = 0; i < points; ++i) {
            while (count >= 2 && turn(hull[count - 2], hull[count - 1], order[i]) <= 0)
                --count;
            hull[count++] = order[i];
        }
        for (int i = points - 2, lower = count + 1; i >= 0; --i) {
            while (count >= lower && turn(hull[count - 2], hull[count - 1], order[i]) <= 0)
                --count;
            hull[count++] = order[i];
        }
        size = count - 1; // the first point closes the chain
        if (size < 3 || size > points)
            return false;
        for (int i = 0; i < size; ++i) {
            const int p = hull[i], q = hull[i + 1];
            const double length = std::hypot(xs[q] - xs[p], ys[q] - ys[p]);
            edgeX[i] = -(ys[q] - ys[p]) / length;
            edgeY[i] = (xs[q] - xs[p]) / length;
            edgeC[i] = -(edgeX[i] * xs[p] + edgeY[i] * ys[p]);
            if (!std::isfinite(edgeX[i]) || !std::isfinite(edgeY[i]) || !std::isfinite(edgeC[i]))
                return false;
        }
        return true;
    }

    // Narrows [from, to], the left sides of pixels in the row from y0 to
    // y0 + 1, to the pixels wholly inside by `margin` (`whollyInside`), or
    // else to those that may reach within `margin` of the outline: for each
    // edge the pixel's corner nearest it, or farthest, decides.
    void span(double y0, double margin, bool whollyInside, double& from, double& to) const
    {
        for (int i = 0; i < size; ++i) {
            const bool lowYDecides = (edgeY[i] > 0) == whollyInside;
            const double rest = (whollyInside ? margin : -margin) - edgeC[i] - edgeY[i] * (lowYDecides ? y0 : y0 + 1);
            // With x0 the pixel's left side, the corner that decides lies at
            // x0 + shift, and edgeX * (x0 + shift) >= rest must hold.
            const double shift = (edgeX[i] > 0) == whollyInside ? 0 : 1;
            if (edgeX[i] > 0)
                from = std::max(from, std::ceil(rest / edgeX[i] - shift));
            else if (edgeX[i] < 0)
                to = std::min(to, std::floor(rest / edgeX[i] - shift));
            else if (rest > 0)
                to = from - 1;
        }
    }
};

} // namespace

double OcclusionCells::Footprint::visibleArea(const int view[4]) const
{
    const double blocksWide = double(view[2]) / blockPixels, blocksHigh = double(view[3]) / blockPixels;
    const double width = std::min(maxX, blocksWide) - std::max(minX, 0.0);
    const double height = std::min(maxY, blocksHigh) - std::max(minY, 0.0);
    return width > 0 && height > 0 ? width * height * blockPixels * blockPixels : 0;
}

void OcclusionCells::reset(const int view[4], double nearDepth, double farDepth, int depthBits)
{
    // The grid of blocks from the viewport's lower left corner: the last
    // column and row may reach past its edge.
    windowSize[0] = view[2];
    windowSize[1] = view[3];
    viewport[0] = viewport[1] = 0;
    viewport[2] = (view[2] + blockPixels - 1) / blockPixels;
    viewport[3] = (view[3] + blockPixels - 1) / blockPixels;
    depthNear = nearDepth;
    depthFar = farDepth;
    const bool known = view[2] > 0 && view[3] > 0 && view[2] <= 1 << 15 && view[3] <= 1 << 15 && depthBits >= 8
                       && depthBits <= 32 && nearDepth >= 0 && farDepth <= 1 && nearDepth < farDepth;
    // Two steps of the depth buffer, of a 16-bit one where it has more
    // bits, and a little more for the rounding of single precision near the
    // far end.
    depthMargin = known ? 2.0 / (std::ldexp(1.0, std::min(depthBits, 16)) - 1) + 1e-6 : uncovered;
    columns = known ? (viewport[2] + cellBlocks - 1) / cellBlocks : 0;
    rows = known ? (viewport[3] + cellBlocks - 1) / cellBlocks : 0;
    const std::size_t blocks = known ? std::size_t(viewport[2]) * std::size_t(viewport[3]) : 0;
    if (pixels.size() == blocks && cells.size() == std::size_t(columns) * std::size_t(rows)) {
        // Only what the last frame covered: a frame of few bodies then
        // costs little more than they do.
        for (int y = dirty[1]; y <= dirty[3]; ++y)
            std::fill(pixels.begin() + long(y) * viewport[2] + dirty[0], pixels.begin() + long(y) * viewport[2] + dirty[2] + 1,
                      float(uncovered));
        for (int row = dirty[1] / cellBlocks; dirty[1] <= dirty[3] && row <= dirty[3] / cellBlocks; ++row)
            std::fill(cells.begin() + long(row) * columns + dirty[0] / cellBlocks,
                      cells.begin() + long(row) * columns + dirty[2] / cellBlocks + 1, uncovered);
    } else {
        cells.assign(std::size_t(columns) * std::size_t(rows), uncovered);
        pixels.assign(blocks, float(uncovered));
    }
    dirty[0] = dirty[1] = 0;
    dirty[2] = dirty[3] = -1;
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
        const double x = (clip[corner][0] / w + 1) * view[2] / 2 / blockPixels;
        const double y = (clip[corner][1] / w + 1) * view[3] / 2 / blockPixels;
        const double depth = nearDepth + (clip[corner][2] / w + 1) * (farDepth - nearDepth) / 2;
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(depth))
            return Footprint();
        area.minX = std::min(area.minX, x);
        area.maxX = std::max(area.maxX, x);
        area.minY = std::min(area.minY, y);
        area.maxY = std::max(area.maxY, y);
        area.minDepth = std::min(area.minDepth, depth);
        area.x[corner] = x;
        area.y[corner] = y;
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
    point.x = (x + 1) * windowSize[0] / 2 / blockPixels;
    point.y = (y + 1) * windowSize[1] / 2 / blockPixels;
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

long OcclusionCells::addOccluder(const double m[16], const scene::IMeshBuffer& buffer, bool frontCounterClockwise,
                                 bool drawsFront, bool drawsBack)
{
    if (pixels.empty() || (!drawsFront && !drawsBack) || buffer.getVertexType() != video::EVT_STANDARD
        || buffer.getIndexType() != video::EIT_16BIT || buffer.getIndexCount() > 3 * maxTriangles)
        return 0;
    int corners[3 * maxTriangles];
    if (!isClosedBox(buffer, corners))
        return 0;
    // The box's corners in the window.
    double clip[8][4];
    ClipVolume::cornersOf(m, buffer.getBoundingBox(), clip);
    WindowPoint at[8];
    for (int corner = 0; corner < 8; ++corner) {
        at[corner] = toWindow(clip[corner]);
        if (!at[corner].usable)
            return 0;
    }
    // The triangles drawn: their depth planes over the window, how far the
    // snapping of their vertices may tilt them, their deepest vertex.
    struct Plane
    {
        double a, b, c, slack, deepest, spread, minX, maxX, minY, maxY;
    };
    Plane planes[maxTriangles];
    int drawn = 0;
    const u32 triangleCount = buffer.getIndexCount() / 3;
    for (u32 t = 0; t < triangleCount; ++t) {
        const WindowPoint &p = at[corners[3 * t]], &q = at[corners[3 * t + 1]], &r = at[corners[3 * t + 2]];
        const double twice = cross(q.x - p.x, q.y - p.y, r.x - p.x, r.y - p.y);
        if (!(std::fabs(twice) >= 2 * leastArea))
            return 0;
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
        plane.spread = plane.deepest - std::min({p.depth, q.depth, r.depth});
        plane.slack = 6 * snapping / (std::fabs(twice) / longest) * plane.spread;
        plane.minX = std::min({p.x, q.x, r.x}) - 1;
        plane.maxX = std::max({p.x, q.x, r.x}) + 1;
        plane.minY = std::min({p.y, q.y, r.y}) - 1;
        plane.maxY = std::max({p.y, q.y, r.y}) + 1;
    }
    if (drawn == 0)
        return 0;

    // The outline: the convex hull of the corners.
    double xs[8], ys[8];
    double minX = uncovered, maxX = -uncovered, minY = uncovered, maxY = -uncovered;
    for (int corner = 0; corner < 8; ++corner) {
        xs[corner] = at[corner].x;
        ys[corner] = at[corner].y;
        minX = std::min(minX, xs[corner]);
        maxX = std::max(maxX, xs[corner]);
        minY = std::min(minY, ys[corner]);
        maxY = std::max(maxY, ys[corner]);
    }
    Outline outline;
    if (!outline.build(xs, ys))
        return 0;
    // A box whose drawn faces span less depth than this takes its deepest
    // vertex for every pixel: a bound that is all but as tight, and quicker.
    double deepest = -uncovered, shallowest = uncovered;
    for (int t = 0; t < drawn; ++t) {
        deepest = std::max(deepest, planes[t].deepest);
        shallowest = std::min(shallowest, planes[t].deepest - planes[t].spread);
    }
    const bool flat = deepest - shallowest <= 8 * depthMargin;

    const double left = viewport[0], bottom = viewport[1];
    const int firstX = int(std::clamp(std::floor(minX - left), 0.0, double(viewport[2])));
    const int lastX = int(std::clamp(std::floor(maxX - left), -1.0, double(viewport[2] - 1)));
    const int firstY = int(std::clamp(std::floor(minY - bottom), 0.0, double(viewport[3])));
    const int lastY = int(std::clamp(std::floor(maxY - bottom), -1.0, double(viewport[3] - 1)));
    long covered = 0;
    row.resize(std::size_t(viewport[2]));
    for (int y = firstY; y <= lastY; ++y) {
        const double y0 = bottom + y, y1 = y0 + 1;
        // The pixels of the row wholly inside the outline by the margin (and
        // so every sample of them, whether the window is multisampled or
        // not): for each edge, the pixel's corner nearest it decides.
        double from = left + firstX, to = left + lastX;
        outline.span(y0, coverMargin, true, from, to);
        const int first = int(from - left), last = int(to - left);
        if (first > last)
            continue;
        for (int x = first; x <= last; ++x)
            row[std::size_t(x)] = flat ? deepest : -uncovered;
        // Depth is affine over the window within a triangle: its greatest
        // value over a pixel lies at a corner. Whichever drawn triangle
        // covers a sample, its depth there is within the greatest of these
        // over the triangles that reach the pixel.
        for (int t = 0; t < drawn && !flat; ++t) {
            const Plane& plane = planes[t];
            if (y1 < plane.minY || y0 > plane.maxY)
                continue;
            const int reachFrom = std::max(first, int(std::ceil(plane.minX - left - 1)));
            const int reachTo = std::min(last, int(std::floor(plane.maxX - left)));
            const double atZero = plane.a * (left + 0.5) + plane.b * (y0 + 0.5) + plane.c
                                  + (std::fabs(plane.a) + std::fabs(plane.b)) / 2 + plane.slack;
            for (int x = reachFrom; x <= reachTo; ++x)
                row[std::size_t(x)] = std::max(row[std::size_t(x)], std::min(plane.a * x + atZero, plane.deepest));
        }
        float* pixel = &pixels[std::size_t(y) * std::size_t(viewport[2])];
        for (int x = first; x <= last; ++x) {
            const double bound = row[std::size_t(x)];
            if (!(bound <= depthFar))
                continue;
            // Rounded up, so that it stays a bound: depths lie within 0 to
            // 1, where single precision steps by less than this.
            const float stored = float(bound + 1e-7);
            pixel[x] = std::min(pixel[x], stored);
            ++covered;
        }
    }
    if (covered)
        markCovered(firstX, firstY, lastX, lastY);
    return covered;
}

void OcclusionCells::markCovered(int firstX, int firstY, int lastX, int lastY)
{
    {
        updateCells(firstX, firstY, lastX, lastY);
        if (dirty[2] < dirty[0]) {
            dirty[0] = firstX;
            dirty[1] = firstY;
            dirty[2] = lastX;
            dirty[3] = lastY;
        } else {
            dirty[0] = std::min(dirty[0], firstX);
            dirty[1] = std::min(dirty[1], firstY);
            dirty[2] = std::max(dirty[2], lastX);
            dirty[3] = std::max(dirty[3], lastY);
        }
    }
}

long OcclusionCells::addInnerBall(const double m[16], const core::aabbox3df& bounds, const core::vector3df& centre,
                                  double radius, bool drawsFront, bool drawsBack)
{
    if (pixels.empty() || (!drawsFront && !drawsBack) || !(radius > 0))
        return 0;
    // Every fragment of the body lies no deeper than the deepest corner of
    // its bounding box: depth is affine over each triangle, and its greatest
    // value over the box lies on a corner.
    double deepest = -uncovered;
    double corners[8][4];
    ClipVolume::cornersOf(m, bounds, corners);
    for (int corner = 0; corner < 8; ++corner) {
        const WindowPoint point = toWindow(corners[corner]);
        if (!point.usable)
            return 0;
        deepest = std::max(deepest, point.depth);
    }
    // Points of the ball, in the 26 directions of a cube's corners, edges
    // and faces from its centre: their hull lies inside it.
    constexpr int points = 26;
    double xs[points], ys[points];
    int count = 0;
    for (int a = -1; a <= 1; ++a)
        for (int b = -1; b <= 1; ++b)
            for (int c = -1; c <= 1; ++c) {
                if (a == 0 && b == 0 && c == 0)
                    continue;
                const double scale = radius / std::sqrt(double(a * a + b * b + c * c));
                const double at[3] = {centre.X + a * scale, centre.Y + b * scale, centre.Z + c * scale};
                double clip[4];
                for (int row = 0; row < 4; ++row)
                    clip[row] = m[row] * at[0] + m[4 + row] * at[1] + m[8 + row] * at[2] + m[12 + row];
                const WindowPoint point = toWindow(clip);
                if (!point.usable)
                    return 0;
                xs[count] = point.x;
                ys[count] = point.y;
                ++count;
            }
    Outline outline;
    if (!outline.build(xs, ys, points) || !(deepest <= depthFar))
        return 0;
    const double minX = *std::min_element(xs, xs + points), maxX = *std::max_element(xs, xs + points);
    const double minY = *std::min_element(ys, ys + points), maxY = *std::max_element(ys, ys + points);
    const double left = viewport[0], bottom = viewport[1];
    const int firstX = int(std::clamp(std::floor(minX - left), 0.0, double(viewport[2])));
    const int lastX = int(std::clamp(std::floor(maxX - left), -1.0, double(viewport[2] - 1)));
    const int firstY = int(std::clamp(std::floor(minY - bottom), 0.0, double(viewport[3])));
    const int lastY = int(std::clamp(std::floor(maxY - bottom), -1.0, double(viewport[3] - 1)));
    const float stored = float(deepest + 1e-7);
    long covered = 0;
    for (int y = firstY; y <= lastY; ++y) {
        double from = left + firstX, to = left + lastX;
        outline.span(bottom + y, coverMargin, true, from, to);
        float* pixel = &pixels[std::size_t(y) * std::size_t(viewport[2])];
        for (int x = int(from - left); x <= int(to - left); ++x) {
            pixel[x] = std::min(pixel[x], stored);
            ++covered;
        }
    }
    if (covered)
        markCovered(firstX, firstY, lastX, lastY);
    return covered;
}

void OcclusionCells::updateCells(int firstX, int firstY, int lastX, int lastY)
{
    for (int row = firstY / cellBlocks; row <= lastY / cellBlocks; ++row)
        for (int column = firstX / cellBlocks; column <= lastX / cellBlocks; ++column) {
            double deepest = -uncovered;
            const int x1 = std::min((column + 1) * cellBlocks, viewport[2]);
            const int y1 = std::min((row + 1) * cellBlocks, viewport[3]);
            for (int y = row * cellBlocks; y < y1; ++y)
                for (int x = column * cellBlocks; x < x1; ++x)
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
    const double minX = body.minX - reach, maxX = body.maxX + reach, minY = body.minY - reach, maxY = body.maxY + reach;
    if (!(maxX >= left && minX < left + viewport[2] && maxY >= bottom && minY < bottom + viewport[3]))
        return false;
    const int firstColumn = int(std::clamp(std::floor((minX - left) / cellBlocks), 0.0, double(columns - 1)));
    const int lastColumn = int(std::clamp(std::floor((maxX - left) / cellBlocks), 0.0, double(columns - 1)));
    const int firstRow = int(std::clamp(std::floor((minY - bottom) / cellBlocks), 0.0, double(rows - 1)));
    const int lastRow = int(std::clamp(std::floor((maxY - bottom) / cellBlocks), 0.0, double(rows - 1)));
    bool allCells = true;
    for (int row = firstRow; row <= lastRow && allCells; ++row)
        for (int column = firstColumn; column <= lastColumn && allCells; ++column)
            allCells = body.minDepth > cells[std::size_t(row) * std::size_t(columns) + std::size_t(column)] + depthMargin;
    if (allCells)
        return true;
    // Pixel by pixel, those that the body's outline may reach, a pixel's
    // worth around.
    Outline outline;
    if (!outline.build(body.x, body.y))
        return false;
    const int firstY = int(std::clamp(std::floor(minY - bottom), 0.0, double(viewport[3] - 1)));
    const int lastY = int(std::clamp(std::floor(maxY - bottom), 0.0, double(viewport[3] - 1)));
    const double firstX = left + std::clamp(std::floor(minX - left), 0.0, double(viewport[2] - 1));
    const double lastX = left + std::clamp(std::floor(maxX - left), 0.0, double(viewport[2] - 1));
    for (int y = firstY; y <= lastY; ++y) {
        double from = firstX, to = lastX;
        outline.span(bottom + y, reach, false, from, to);
        for (int x = int(from - left); x <= int(to - left); ++x)
            if (!pixelHidden(x, y, body.minDepth))
                return false;
    }
    return true;
}

int OcclusionCells::coveredBlocks() const
{
    return int(std::count_if(pixels.begin(), pixels.end(), [](float depth) { return depth != float(uncovered); }));
}
