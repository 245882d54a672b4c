#include "script/BodyHandle.h"

#include <cmath>
#include <limits>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "app/IrrlichtWindow.h"
#include "core/Limits.h"
#include "physics/NonFiniteBodies.h"
#include "physics/SceneWorld.h"
#include "script/ScriptClass.h"

const char* const bodyHandleClassName = "StackoraBody";

namespace {

struct BodyHandle
{
    btRigidBody* body;
    std::uint64_t sceneGeneration;
};

constexpr double degreesToRadians = 3.14159265358979323846 / 180.0;

// The rotation a scene node shows for the Euler angles (x, y, z) in
// degrees, R = Rz(z) Ry(y) Rx(x): about x first, then y, then z, all about
// the world's axes; the node copy reads it back as (x, y, z). Computed in
// double and rounded once per element; each angle is first reduced to a
// turn, which is exact, so large angles lose nothing to the radians.
btMatrix3x3 basisFromEulerDegrees(double x, double y, double z)
{
    const double ax = std::fmod(x, 360.0) * degreesToRadians;
    const double ay = std::fmod(y, 360.0) * degreesToRadians;
    const double az = std::fmod(z, 360.0) * degreesToRadians;
    const double cx = std::cos(ax), sx = std::sin(ax);
    const double cy = std::cos(ay), sy = std::sin(ay);
    const double cz = std::cos(az), sz = std::sin(az);
    const double rows[3][3] = {
        {cy * cz, sx * sy * cz - cx * sz, cx * sy * cz + sx * sz},
        {cy * sz, sx * sy * sz + cx * cz, cx * sy * sz - sx * cz},
        {-sy, sx * cy, cx * cy},
    };
    return btMatrix3x3(btScalar(rows[0][0]), btScalar(rows[0][1]), btScalar(rows[0][2]), btScalar(rows[1][0]),
                       btScalar(rows[1][1]), btScalar(rows[1][2]), btScalar(rows[2][0]), btScalar(rows[2][1]),
                       btScalar(rows[2][2]));
}

BodyHandle& selfArgument(lua_State* L)
{
    return *static_cast<BodyHandle*>(luaL_checkudata(L, 1, bodyHandleClassName));
}

// The body, once it is known to be there and still part of the simulation.
// Until then the handle's pointer is not followed: after a reset it points
// into memory that now holds another body, or none.
btRigidBody& liveBody(lua_State* L, const BodyHandle& handle)
{
    IrrlichtWindow* window = boundWindowOf(L);
    if (!window || handle.sceneGeneration != window->sceneGeneration)
        luaL_error(L, "body removed by resetScene: a body's handle lasts only until the next reset");
    if (isStopped(*handle.body)) {
        btVector3 bodyMin, bodyMax;
        handle.body->getAabb(bodyMin, bodyMax);
        if (hasFiniteState(*handle.body) && liesWhollyOutside(bodyMin, bodyMax, *window->world->getBroadphase()))
            luaL_error(L, "body stopped: it lies wholly outside the world's box (-%d to %d on each axis), so it "
                          "takes no more changes",
                       int(worldHalfExtent), int(worldHalfExtent));
        luaL_error(L, "body stopped: its motion was no longer finite, so it takes no more changes");
    }
    // A turn or a speed can make a world that was cheap to step dense at
    // once, with no body made: what its substeps cost is unknown again.
    window->substepBudget.startOver();
    return *handle.body;
}

// As the factory reads its numbers: a string that holds a number counts,
// and NaN, the infinities and numbers beyond single precision are refused.
double finiteArgument(lua_State* L, int position)
{
    const lua_Number value = luaL_checknumber(L, position);
    if (!(std::fabs(value) <= std::numeric_limits<float>::max()))
        luaL_argerror(L, position, "finite number expected");
    return value;
}

double boundedArgument(lua_State* L, int position, double most, const char* message)
{
    const double value = finiteArgument(L, position);
    if (!(value >= 0 && value <= most))
        luaL_argerror(L, position, message);
    return value;
}

btVector3 vectorArgument(lua_State* L, int first, double scale = 1)
{
    const double x = finiteArgument(L, first);
    const double y = finiteArgument(L, first + 1);
    const double z = finiteArgument(L, first + 2);
    return btVector3(btScalar(x * scale), btScalar(y * scale), btScalar(z * scale));
}

void refuseStatic(lua_State* L, const btRigidBody& body, const char* what)
{
    if (body.isStaticObject())
        luaL_error(L, "a body of mass 0 never moves: it takes no %s", what);
}

// After a change that can set bodies moving: the body wakes if it can move,
// and so does what rests on it (which the library wakes by itself only
// when the body moves).
void wake(lua_State* L, btRigidBody& body)
{
    body.activate();
    if (body.isStaticObject())
        static_cast<SceneWorld&>(*boundWindowOf(L)->world).wakeWhatTouchesBeforeNextStep(body);
}

// Chaining: each method gives back its handle.
int self(lua_State* L)
{
    lua_settop(L, 1);
    return 1;
}

int turn(lua_State* L)
{
    const BodyHandle& handle = selfArgument(L);
    const double x = finiteArgument(L, 2);
    const double y = finiteArgument(L, 3);
    const double z = finiteArgument(L, 4);
    btRigidBody& body = liveBody(L, handle);

    btTransform transform = body.getWorldTransform();
    transform.setBasis(basisFromEulerDegrees(x, y, z));
    // Also the transform the world interpolates from and the inertia as the
    // world sees it. The bounds in the broadphase follow at the next step,
    // which brings every body's up to date before it looks for pairs.
    body.setCenterOfMassTransform(transform);
    wake(L, body);
    return self(L);
}

int setVelocity(lua_State* L)
{
    const BodyHandle& handle = selfArgument(L);
    const btVector3 velocity = vectorArgument(L, 2);
    btRigidBody& body = liveBody(L, handle);
    refuseStatic(L, body, "velocity");
    body.setLinearVelocity(velocity);
    wake(L, body);
    return self(L);
}

int setSpin(lua_State* L)
{
    const BodyHandle& handle = selfArgument(L);
    const btVector3 spin = vectorArgument(L, 2, degreesToRadians);
    btRigidBody& body = liveBody(L, handle);
    refuseStatic(L, body, "spin");
    body.setAngularVelocity(spin);
    wake(L, body);
    return self(L);
}

int setBounce(lua_State* L)
{
    const BodyHandle& handle = selfArgument(L);
    const double bounce = boundedArgument(L, 2, maxBounce, "bounce must be from 0 to 1");
    btRigidBody& body = liveBody(L, handle);
    body.setRestitution(btScalar(bounce));
    return self(L);
}

int setFriction(lua_State* L)
{
    const BodyHandle& handle = selfArgument(L);
    const double friction = boundedArgument(L, 2, maxFriction, "friction must be from 0 to 10");
    btRigidBody& body = liveBody(L, handle);
    body.setFriction(btScalar(friction));
    // A body at rest on a slope, or resting on this one, may slide now.
    wake(L, body);
    return self(L);
}

const luaL_Reg methods[] = {
    {"turn", turn},
    {"setVelocity", setVelocity},
    {"setSpin", setSpin},
    {"setBounce", setBounce},
    {"setFriction", setFriction},
    {nullptr, nullptr},
};

} // namespace

void registerBodyHandleClass(lua_State* L)
{
    luaL_newmetatable(L, bodyHandleClassName);
    lua_createtable(L, 0, sizeof methods / sizeof methods[0] - 1);
    for (const luaL_Reg* method = methods; method->name; ++method) {
        lua_pushcfunction(L, method->func);
        lua_setfield(L, -2, method->name);
    }
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
}

void pushBodyHandle(lua_State* L)
{
    auto* handle = static_cast<BodyHandle*>(lua_newuserdata(L, sizeof(BodyHandle)));
    handle->body = nullptr;
    handle->sceneGeneration = 0;
    luaL_getmetatable(L, bodyHandleClassName);
    lua_setmetatable(L, -2);
}

int bindBodyHandle(lua_State* L, btRigidBody* body, std::uint64_t sceneGeneration)
{
    auto* handle = static_cast<BodyHandle*>(luaL_checkudata(L, -1, bodyHandleClassName));
    handle->body = body;
    handle->sceneGeneration = sceneGeneration;
    return 1;
}
