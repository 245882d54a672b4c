#pragma once

// The handle addCube and addSphere give back: a small Lua value (full
// userdata) that names one body of the scene and sets what the factory left
// at its defaults: rotation, velocities, bounce and friction. It holds no
// resource; Lua collects it like any value. It names its body only until
// the next reset: the body's memory is taken back then and handed to the
// next scene's bodies, so a handle keeps the reset count of its making and
// refuses to act once that has moved on.

#include <cstdint>

struct lua_State;
class btRigidBody;

// The registry key of the handles' metatable and their type name in
// argument errors.
extern const char* const bodyHandleClassName;

// The bounds of setBounce and setFriction. The physics library multiplies
// both bodies' values for a contact. A bounce product above 1 gives back
// more speed than a body came in with, so bodies bounce ever higher until
// their numbers are no longer finite; a negative bounce is no bounce, and
// two of them multiply to a real one. A negative friction product speeds a
// sliding body up; the library caps the product at 10, so more than 10
// would change nothing against a body of friction 1.
constexpr double maxBounce = 1;
constexpr double maxFriction = 10;

// Builds the handles' metatable and methods in the registry, anew on every
// call (the methods keep the global table current at their making); leaves
// the stack as it was.
void registerBodyHandleClass(lua_State* L);

// Pushes a handle that names no body yet. It is made before its body, so
// that a script that runs out of memory for it leaves the scene as it was.
void pushBodyHandle(lua_State* L);
// Makes the handle on top of the stack name `body`, a body of the scene
// numbered `sceneGeneration`; returns 1, the number of results for a method
// that gives it back.
int bindBodyHandle(lua_State* L, btRigidBody* body, std::uint64_t sceneGeneration);
