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

// The broadphase covers a box around the origin and presses every body
// outside it onto the box's faces, where bodies far apart meet as if they
// touched. Their pairs would fill the world's bound on pairs and keep the
// scene inside from its contacts. So a body whose bounds lie wholly outside
// the box is stopped too: a moving one after the substep that took it
// there, one made there (static or not) when it is added. A static body
// never moves, so it is never looked at again; stopped from the start it
// makes no pair with the moving bodies pressed onto the same faces.

// Whether the body's place, rotation and velocities are all finite.
bool hasFiniteState(const btRigidBody& body);

// Stops the body for good, if it is not stopped yet.
void stopBody(btDynamicsWorld& world, btRigidBody& body);

// Whether the body was stopped.
bool isStopped(const btRigidBody& body);

// Whether the bounds lie wholly outside the broadphase's box, not touching it.
bool liesWhollyOutside(const btVector3& aabbMin, const btVector3& aabbMax, const btBroadphaseInterface& broadphase);

// Adds the body to the world, stopped from the start when it lies wholly
// outside the broadphase's box; else as addRigidBody does.
void addBodyToWorld(btDiscreteDynamicsWorld& world, btRigidBody& body);

// Makes the world stop, after each of its substeps, every moving body whose
// state is no longer finite or that lies wholly outside the broadphase's
// box. Takes the world's internal tick callback (the one that runs after a
// substep; the one before it stays free).
void stopNonFiniteBodiesAfterEachSubstep(btDiscreteDynamicsWorld& world);
