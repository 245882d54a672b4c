#pragma once

#include <unordered_set>

#include <btBulletDynamicsCommon.h>

// The physics library wakes what touches a moving body (they share its
// island), but not what rests on a static body: a static body joins no
// island, and a sleeping body's contacts with it are not looked at again.
// So when a static body is turned or changed by hand, the bodies in a
// contact manifold with it would sleep on in mid-air or on a slope that no
// longer holds them; and the library makes no manifold between a static
// body and a sleeping one, so bodies asleep where it was turned to would
// sleep on inside it.

// Wakes every body that can move and shares a manifold of the dispatcher's
// with one of `changed`; static bodies are left as they are. One pass over
// the manifolds, however many bodies changed.
void wakeBodiesTouching(btDispatcher& dispatcher, const std::unordered_set<const btCollisionObject*>& changed);

// Wakes every body that can move whose bounds in `broadphase` meet the
// bounds of `changed` where it is now, grown by the distance at which the
// library keeps contacts.
void wakeBodiesOverlapping(btBroadphaseInterface& broadphase, const btCollisionObject& changed);
