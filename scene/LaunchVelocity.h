#pragma once

#include <LinearMath/btVector3.h>

// The velocity of a ball fired from `from` toward `target` at `speed`: only
// the direction of the target counts. With no direction (the target on the
// start point) the ball starts at rest rather than with a NaN velocity.
btVector3 launchVelocity(const btVector3& from, const btVector3& target, float speed);
