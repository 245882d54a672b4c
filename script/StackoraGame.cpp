#include "script/StackoraGame.h"

#include <cmath>
#include <cstring>
#include <limits>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "app/IrrlichtWindow.h"
#include "core/Limits.h"
#include "script/BodyHandle.h"
#include "script/ScriptClass.h"
#include "script/ScriptWarnings.h"

using namespace irr;

namespace {

const char* const defaultTexture = "./media/wall.jpg";

// One wide character per byte: bytes above 127 keep their value. The room
// is made once: appending character by character would allocate anew for
// every one of them. A path longer than any file's is cut one byte past
// that length: it names no file either way, and the window refuses it.
core::stringw widen(const char* text)
{
    const std::size_t length = strnlen(text, maxTexturePathBytes + 1);
    core::stringw wide;
    wide.reserve(u32(length) + 1);
    for (std::size_t i = 0; i < length; ++i)
        wide.append(static_cast<wchar_t>(static_cast<unsigned char>(text[i])));
    return wide;
}

// A body just made that the window draws untextured gets a warning at the
// script's line, where warnings are collected.
void noteUntextured(lua_State* L, IrrlichtWindow& window)
{
    const std::string& refused = window.textures.lastRefused();
    if (window.scriptWarnings && !refused.empty())
        window.scriptWarnings->add(L, "body drawn untextured: " + refused);
}

// The dispatcher has taken the object off the stack, so a method's argument
// at `position` is the script's argument position + 1, the object counting
// as Lua counts it; Lua then leaves the object out of the number again for
// a call with a colon. Lua's own checks would number every argument one
// too low.
int argumentError(lua_State* L, int position, const char* message)
{
    return luaL_argerror(L, position + 1, message);
}

// Raises a Lua error, as luaL_argerror does: never returns.
[[noreturn]] void typeError(lua_State* L, int position, const char* expected)
{
    argumentError(L, position, lua_pushfstring(L, "%s expected, got %s", expected, luaL_typename(L, position)));
    __builtin_unreachable();
}

// As luaL_checknumber: a string that holds a number counts as that number.
lua_Number numberArgument(lua_State* L, int position)
{
    if (!lua_isnumber(L, position))
        typeError(L, position, "number");
    return lua_tonumber(L, position);
}

// The texture argument at `position`: absent, nil or "" give the default,
// a number gives the path it spells.
const char* textureArgument(lua_State* L, int position)
{
    if (lua_isnoneornil(L, position))
        return defaultTexture;
    const char* path = lua_tostring(L, position);
    if (!path)
        typeError(L, position, "string");
    return path[0] == '\0' ? defaultTexture : path;
}

// A number for the scene. NaN, the infinities and numbers beyond single
// precision have no place in it: bodies made of them spread NaN into the
// bodies they touch.
f32 sceneNumber(lua_State* L, int position)
{
    const lua_Number value = numberArgument(L, position);
    if (!(std::fabs(value) <= std::numeric_limits<f32>::max()))
        argumentError(L, position, "finite number expected");
    return f32(value);
}

// An edge of a box or a ball's radius. A negative one turns the body's
// bounds inside out, which the broadphase's sort cannot hold: a few such
// bodies together corrupt its state, and the program dies in the contact
// code (SIGSEGV, or a pure virtual call on a shape overwritten). Far past
// maxBodySize the contact code reads memory it never wrote. -0 passes, as
// zero.
f32 sizeArgument(lua_State* L, int position)
{
    const f32 size = sceneNumber(L, position);
    if (size < 0)
        argumentError(L, position, "size must not be negative");
    if (size > maxBodySize)
        argumentError(L, position, lua_pushfstring(L, "size must be at most %f", lua_Number(maxBodySize)));
    return size;
}

// A mass: 0 makes a body that never moves; a negative one upsets the
// solver for every body it touches.
f32 massArgument(lua_State* L, int position)
{
    const f32 mass = sceneNumber(L, position);
    if (mass < 0)
        argumentError(L, position, "mass must not be negative");
    return mass;
}

// The solver multiplies inertias together in single precision: from about
// 1.8e19, the square root of the largest float, a body spreads NaN into the
// bodies it touches. It also divides by the mass and by each inertia: below
// about 2.9e-39, one over the largest float, the quotient is infinite, and
// the body turns into NaN with everything it touches at its first contact.
// Larger quotients, however large, it carries: a box of mass 1e-38 is flung
// far by a ball, but stays finite. What breaks later all the same is stopped
// by the world (physics/NonFiniteBodies.h).
constexpr btScalar maxInertia = 1e18f;

bool inverseIsInfinite(btScalar value)
{
    return !std::isfinite(btScalar(1) / value);
}

// Why the shape cannot take the mass, or null when it can.
const char* massMisfit(const btCollisionShape& shape, f32 mass)
{
    if (mass == 0)
        return nullptr; // a static body: the solver never uses its inertia
    if (inverseIsInfinite(mass))
        return "mass too small for the body's size";
    btVector3 inertia(0, 0, 0);
    shape.calculateLocalInertia(mass, inertia);
    for (int axis = 0; axis < 3; ++axis) {
        if (!(inertia[axis] <= maxInertia))
            return "mass too large for the body's size";
        // A body without size has no inertia, which the library leaves alone.
        if (inertia[axis] != 0 && inverseIsInfinite(inertia[axis]))
            return "mass too small for the body's size";
    }
    return nullptr;
}

// Raises the mass's argument error when the body would be too heavy or too
// light for its size; the shape asked lives only for the question.
void checkBoxMass(lua_State* L, int massPosition, f32 mass, const btVector3& size)
{
    const char* misfit;
    {
        const btBoxShape shape(size.absolute() * 0.5f);
        misfit = massMisfit(shape, mass);
    }
    if (misfit)
        argumentError(L, massPosition, misfit);
}

void checkBallMass(lua_State* L, int massPosition, f32 mass, f32 radius)
{
    const char* misfit;
    {
        const btSphereShape shape(std::fabs(radius));
        misfit = massMisfit(shape, mass);
    }
    if (misfit)
        argumentError(L, massPosition, misfit);
}

// The handle on top of the stack names the body just made, the newest of
// the scene: the method's one result.
int newBodyHandle(lua_State* L, IrrlichtWindow& window)
{
    return bindBodyHandle(L, *window.bodies.getLast(), window.sceneGeneration);
}

int refusedBody(lua_State* L, BodyRefusal why)
{
    if (why == BodyRefusal::tooManyOverlaps)
        return luaL_error(L, "scene is too dense: this body would take the world past %d overlapping pairs",
                          maxOverlappingPairs);
    return luaL_error(L, "scene is full: at most %d bodies", maxBodies);
}

} // namespace

stackoraGame::stackoraGame(lua_State* L)
    : window(static_cast<IrrlichtWindow*>(lua_touserdata(L, 1)))
{
}

stackoraGame::~stackoraGame() = default;

IrrlichtWindow& stackoraGame::boundWindow(lua_State* L)
{
    if (!window || window != boundWindowOf(L))
        luaL_error(L, "Stackora object is not bound to the window");
    return *window;
}

int stackoraGame::resetScene(lua_State* L)
{
    boundWindow(L).resetScene();
    return 0;
}

// Every argument is read, and the handle to give back made, before anything
// is made: a Lua error unwinds past the C++ frames without running
// destructors.
int stackoraGame::addCube(lua_State* L)
{
    IrrlichtWindow& target = boundWindow(L);
    const f32 x = sceneNumber(L, 1);
    const f32 y = sceneNumber(L, 2);
    const f32 z = sceneNumber(L, 3);
    const f32 sizeX = sizeArgument(L, 4);
    const f32 sizeY = sizeArgument(L, 5);
    const f32 sizeZ = sizeArgument(L, 6);
    const f32 mass = massArgument(L, 7);
    const char* texture = textureArgument(L, 8);
    checkBoxMass(L, 7, mass, btVector3(sizeX, sizeY, sizeZ));
    pushBodyHandle(L);

    // The widened path becomes the argument itself, no copy of it is made,
    // and it is gone before a refused body raises its error.
    const bool added
        = target.addCube(btVector3(x, y, z), core::vector3df(sizeX, sizeY, sizeZ), mass, widen(texture));
    if (!added)
        return refusedBody(L, target.refusal);
    noteUntextured(L, target);
    return newBodyHandle(L, target);
}

int stackoraGame::addSphere(lua_State* L)
{
    IrrlichtWindow& target = boundWindow(L);
    const f32 x = sceneNumber(L, 1);
    const f32 y = sceneNumber(L, 2);
    const f32 z = sceneNumber(L, 3);
    const f32 radius = sizeArgument(L, 4);
    const f32 mass = massArgument(L, 5);
    const char* texture = textureArgument(L, 6);
    checkBallMass(L, 5, mass, radius);
    pushBodyHandle(L);

    const bool added = target.addSphere(btVector3(x, y, z), radius, mass, widen(texture));
    if (!added)
        return refusedBody(L, target.refusal);
    noteUntextured(L, target);
    return newBodyHandle(L, target);
}
