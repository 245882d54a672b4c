#include "render/ClipVolume.h"

#include <cmath>

using namespace irr;

namespace {

// Column-major product a * b, as OpenGL forms P * V.
void multiply(const double a[16], const double b[16], double out[16])
{
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + row] * b[column * 4 + k];
            out[column * 4 + row] = sum;
        }
}

// OpenGL forms the clip coordinates in single precision, through two
// matrix products and a vertex transform: each step may round away a few
// units in the last place of its largest term. This margin, relative to the
// size of the terms compared, lies far above that.
constexpr double relativeMargin = 1e-4;

} // namespace

ClipVolume::ClipVolume(const f32 projection[16], const f32 view[16])
{
    double p[16], v[16];
    for (int i = 0; i < 16; ++i) {
        p[i] = projection[i];
        v[i] = view[i];
    }
    multiply(p, v, projectionView);
}

void ClipVolume::place(const core::matrix4& world, double placed[16]) const
{
    double w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = world[i];
    multiply(projectionView, w, placed);
}

void ClipVolume::cornersOf(const double m[16], const core::aabbox3df& box, double clip[8][4])
{
    for (int corner = 0; corner < 8; ++corner) {
        const double x = (corner & 1) ? box.MaxEdge.X : box.MinEdge.X;
        const double y = (corner & 2) ? box.MaxEdge.Y : box.MinEdge.Y;
        const double z = (corner & 4) ? box.MaxEdge.Z : box.MinEdge.Z;
        for (int row = 0; row < 4; ++row)
            clip[corner][row] = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row];
    }
}

bool ClipVolume::excludes(const core::aabbox3df& box, const core::matrix4& world) const
{
    double m[16], clip[8][4];
    place(world, m);
    cornersOf(m, box, clip);
    return excludes(clip);
}

bool ClipVolume::excludes(const double clip[8][4])
{
    // For each of the six planes (-w <= x, x <= w, and so for y and z), the
    // box is out when all eight corners lie beyond that same plane: the
    // corners span the box, the box holds the body, and the map to clip
    // coordinates is linear, so the whole body lies beyond it too.
    bool beyond[6] = {true, true, true, true, true, true};
    for (int corner = 0; corner < 8; ++corner) {
        const double cw = clip[corner][3];
        for (int axis = 0; axis < 3; ++axis) {
            const double c = clip[corner][axis];
            const double margin = relativeMargin * (std::fabs(c) + std::fabs(cw)) + 1e-6;
            if (!(c < -cw - margin))
                beyond[2 * axis] = false;
            if (!(c > cw + margin))
                beyond[2 * axis + 1] = false;
        }
    }
    for (bool out : beyond)
        if (out)
            return true;
    return false;
}
