/*
 * Combines build-time facts with one process-wide flag, read afresh on each call.
 */
#include "physics/ProvenLibrary.h"

#include <LinearMath/btScalar.h>

#include <atomic>

namespace {

// Atomic, so threads may set and read it concurrently.
std::atomic<bool> distrusted{false};

} // namespace

bool physicsLibraryIsProven()
{
    return !distrusted && btGetVersion() == provenPhysicsLibraryVersion && !btIsDoublePrecision()
           && sizeof(btScalar) == sizeof(float);
}

void distrustPhysicsLibrary(bool distrust)
{
    distrusted = distrust;
}
