#pragma once

// The sweep-and-prune broadphase has a fixed number of handles, one per
// body; past it the physics library corrupts its own state, so the factory
// refuses bodies beyond this many.
constexpr int maxBodies = 16384;

// Two bodies whose bounds overlap make a pair, which costs the physics world
// up to some 3.3 KB while they touch: the pair itself, its collision
// algorithm and contact manifold (about 1 KB together), and the solver's
// rows for the manifold's four contacts in every step. Past this many pairs
// the world would outgrow 1 GiB: a body that would take it past them is
// refused, and past them the broadphase lets no new pair in, however the
// bodies move. A full world of 16,384 crates in one heap makes some 130,000.
constexpr int maxOverlappingPairs = 300000;

// The broadphase covers this cube around the origin; bodies outside it still
// collide, just less efficiently.
constexpr float worldHalfExtent = 1000.0f;
