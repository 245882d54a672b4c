#pragma once

#include <btBulletDynamicsCommon.h>

// Degenerate bodies (a box a millionth of a unit thick, wedged into a big
// ball) can gather speeds the solver's single precision cannot carry, and
// turn into NaN or infinity with the bodies they touch in that substep. Left
// to take part, such a body spreads NaN to whatever it touches afterwards.
// So after every substep each moving body whose state is no longer finite is
// stopped: it keeps the state it broke with, moves no more and collides with
// nothing. It stays in the world and in the scene's list, in their order,
// and its node keeps the last finite place and rotation it was given.

// Whether the body's place, rotation and velocities are all finite.
bool hasFiniteState(const btRigidBody& body);

// Stops the body for good, if it is not stopped yet.
void stopBody(btDynamicsWorld& world, btRigidBody& body);

// Whether the body was stopped.
bool isStopped(const btRigidBody& body);

// Makes the world stop, after each of its substeps, every moving body whose
// state is no longer finite. Takes the world's internal tick callback (the
// one that runs after a substep; the one before it stays free).
void stopNonFiniteBodiesAfterEachSubstep(btDiscreteDynamicsWorld& world);
