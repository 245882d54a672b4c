#pragma once

// The bytes of a value appended to a string, for comparing the state of two
// worlds or broadphases to the bit.

#include <btBulletDynamicsCommon.h>

#include <string>

namespace stateBytes {

template <typename T>
inline void put(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

inline void put(std::string& out, const btVector3& v)
{
    put(out, v.x());
    put(out, v.y());
    put(out, v.z());
}

} // namespace stateBytes
