#pragma once

#include <irrlicht.h>

// The volume OpenGL clips to, from the projection and view matrices as the
// driver hands them to OpenGL (column-major, as the engine stores them).
// It says of a body's box, in the body's own coordinates and placed by its
// world matrix, whether it lies wholly outside: then no part of the body can
// reach a pixel. The test runs in double precision with a margin above what
// OpenGL's single-precision arithmetic can differ by, so a box that grazes
// the volume, or any case in doubt, counts as inside.
class ClipVolume
{
public:
    ClipVolume(const irr::f32 projection[16], const irr::f32 view[16]);

    bool excludes(const irr::core::aabbox3df& box, const irr::core::matrix4& world) const;

    // The same in steps, for callers that go on to use the clip coordinates:
    // the map from a body's own coordinates to clip coordinates (projection
    // times view times world), the clip coordinates of its box's corners,
    // and whether those lie wholly outside.
    void place(const irr::core::matrix4& world, double placed[16]) const;
    static void cornersOf(const double placed[16], const irr::core::aabbox3df& box, double clip[8][4]);
    static bool excludes(const double clip[8][4]);

private:
    double projectionView[16];
};
