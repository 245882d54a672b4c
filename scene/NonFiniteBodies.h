#pragma once

#include <btBulletDynamicsCommon.h>

// Degenerate bodies (a box a billionth of a unit thick, wedged into a big
// ball) can gather speeds the solver's single precision cannot carry, and
// turn into NaN or infinity with the bodies they touch in that substep. Left
// in the world, such a body spreads NaN to whatever it touches afterwards.
// So after every substep each moving body whose state is no longer finite is
// taken out of the world: it no longer takes part in the simulation. It stays
// in the scene's list, and its node keeps the last finite place and rotation
// it was given.

// Whether the body's place, rotation and velocities are all finite.
bool hasFiniteState(const btRigidBody& body);

// Takes the body out of the world, if it is still in it.
void stopBody(btDynamicsWorld& world, btRigidBody& body);

// Whether the body was taken out of the world for good.
bool isStopped(const btRigidBody& body);

// Makes the world stop, after each of its substeps, every moving body whose
// state is no longer finite. Takes the world's internal tick callback (the
// one that runs after a substep; the one before it stays free).
void stopNonFiniteBodiesAfterEachSubstep(btDiscreteDynamicsWorld& world);
