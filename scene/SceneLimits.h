#pragma once

// The sweep-and-prune broadphase has a fixed number of handles, one per
// body; past it the physics library corrupts its own state, so the factory
// refuses bodies beyond this many.
constexpr int maxBodies = 16384;

// The broadphase covers this cube around the origin; bodies outside it still
// collide, just less efficiently.
constexpr float worldHalfExtent = 1000.0f;
