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

private:
    double projectionView[16];
};
