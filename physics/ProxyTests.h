#pragma once

// Tests on a proxy's filters and bounds, as the broadphase's files share them.

#include <btBulletDynamicsCommon.h>

#include <cmath>

// Whether two proxies' filters let them make a pair, as the library tests it.
inline bool filtersMeet(int group0, int mask0, int group1, int mask1)
{
    return (group0 & mask1) != 0 && (group1 & mask0) != 0;
}

inline bool isFinite(const btVector3& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

// Whether two proxies' quantized bounds overlap on their first `axes` axes,
// as the sweep's own test of a pair reads them.
template <typename BoundsT>
inline bool overlapOnAxes(const BoundsT& a, const BoundsT& b, int axes)
{
    for (int axis = 0; axis < axes; ++axis)
        if (!(a.max[axis] > b.min[axis] && b.max[axis] > a.min[axis]))
            return false;
    return true;
}
