/*
 * Checks the window's scene from end to end: the rotation conversion behind the drawn nodes, the
 * launch velocity of shots, the bodies the window builds, the copy of body poses to nodes, and the
 * reset. Most tests start from EmptyScene, which owns a window and resets it first, then make
 * bodies through the window and read them back through newest and nodeOf. A node stays at the
 * origin until stepPhysics runs, so checks on node positions come after a step, while checks on
 * freshly made bodies compare exact start values. The rotation tests use a second, plain formula
 * as their reference and compare results bit for bit.
 */
#include <gtest/gtest.h>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "scene/LaunchVelocity.h"
#include "support/TestWindow.h"

using namespace irr;

namespace {

// The sine and cosine of 45 degrees, so as one axis component together with w it makes a
// quaternion of a quarter turn about that axis.
const f32 s = 0.70710677f; // the square root of 1/2 in single precision
const float notANumber = std::numeric_limits<float>::quiet_NaN();

// Reads the node from the body's user pointer. The cast from void* checks nothing, so this holds
// only for bodies whose user pointer is a scene node; a ghost object added by hand, for instance,
// has none.
scene::ISceneNode* nodeOf(const btRigidBody* body)
{
    return static_cast<scene::ISceneNode*>(body->getUserPointer());
}

// Needs at least one body, since the end of an empty list has nothing to dereference. The answer
// changes with each body made, so tests that shoot later keep the pointer they got earlier.
btRigidBody* newest(IrrlichtWindow& window)
{
    return *window.bodies.getLast();
}

// Engine and physics share axes and units, so the components go over unchanged.
btVector3 toBullet(const core::vector3df& v)
{
    return btVector3(v.X, v.Y, v.Z);
}

// Looks at the three coordinates only; the fourth number a btVector3 carries is padding here.
// Infinity fails as NaN does.
bool isFinite(const btVector3& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

// Whether any other body is in contact with `body` after the last step.
bool isTouched(IrrlichtWindow& window, const btRigidBody* body)
{
    btDispatcher* dispatcher = window.world->getDispatcher();
    for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
        const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        // The body may be on either side of a manifold. A manifold can also exist with no points
        // in it, while two bodies are merely close, so its presence alone is no contact.
        if ((manifold->getBody0() == body || manifold->getBody1() == body) && manifold->getNumContacts() > 0)
            return true;
    }
    return false;
}

// A window with an empty scene: the built-in scene is reset away.
struct EmptyScene : ::testing::Test
{
    // Each test gets a new fixture object, hence its own window and world, and nothing carries
    // over from one test to the next.
    IrrlichtWindow window;
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running on a window that never came
        // up.
        ASSERT_TRUE(window.isReady());
        window.resetScene();
    }
};

// ---------------------------------------------------------------------------
// Quaternion to Euler angles

struct QuaternionCase
{
    const char* name;
    btQuaternion rotation; // x, y, z, w
    core::vector3df degrees;
};

TEST(QuaternionToEulerDegrees, GivesTheEngineAnglesInSinglePrecision)
{
    // By the reference formula below, the half turn about x gives atan2(0, 0 - 1 + 0), which is
    // 180 degrees. The quarter turn about z gives atan2(2 s², 0), which is 90. The sign of a zero
    // matters: atan2(-0, -1) would be -180.
    const QuaternionCase cases[] = {
        {"identity", btQuaternion(0, 0, 0, 1), core::vector3df(0, 0, 0)},
        {"quarter turn about z", btQuaternion(0, 0, s, s), core::vector3df(0, 0, 90)},
        {"quarter turn about x", btQuaternion(s, 0, 0, s), core::vector3df(90, 0, 0)},
        {"quarter turn back about z", btQuaternion(0, 0, -s, s), core::vector3df(0, 0, -90)},
        {"half turn about x", btQuaternion(1, 0, 0, 0), core::vector3df(180, 0, 0)},
    };
    for (const QuaternionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects -1, so a component the conversion leaves unwritten shows up as a
        // failure.
        core::vector3df angles(-1, -1, -1);
        IrrlichtWindow::quaternionToEulerDegrees(c.rotation, angles);
        EXPECT_FLOAT_EQ(angles.X, c.degrees.X);
        EXPECT_FLOAT_EQ(angles.Y, c.degrees.Y);
        EXPECT_FLOAT_EQ(angles.Z, c.degrees.Z);
    }
}

TEST(QuaternionToEulerDegrees, AQuarterTurnAboutYFallsJustShortOfNinetyDegrees)
{
    // 2 s² rounds to the largest float below 1, so asin stays short of 90°.
    core::vector3df angles;
    IrrlichtWindow::quaternionToEulerDegrees(btQuaternion(0, s, 0, s), angles);
    EXPECT_FLOAT_EQ(angles.X, 0);
    // The sine is one float step, about 5.96e-8, below 1. Near 1 the arcsine falls short by the
    // square root of twice that gap: 3.45e-4 radians or 0.020 degrees, which gives 89.980.
    EXPECT_NEAR(angles.Y, 89.980f, 0.001f);
    EXPECT_LT(angles.Y, 89.99f);
    EXPECT_FLOAT_EQ(angles.Z, 0);
}

// The conversion as it was before sines past ±1 were pulled back: the
// reference for every quaternion whose sine was already in range.
core::vector3df unclampedEulerDegrees(const btQuaternion& rotation)
{
    // The products stay in single precision and only atan2 and asin work in double. Since results
    // are compared to the last bit, changing a type or regrouping a sum here can change the
    // rounding and fail tests that have nothing wrong.
    const f32 x = rotation.x(), y = rotation.y(), z = rotation.z(), w = rotation.w();
    const f32 xx = x * x, yy = y * y, zz = z * z, ww = w * w;
    const f32 aboutX = f32(std::atan2(double(2.0f * (w * x + y * z)), double((zz - (xx + yy)) + ww)));
    // For an argument past ±1, asin gives NaN; expectAnglesFor relies on that to recognise the
    // cases the clamp is for.
    const f32 aboutY = f32(std::asin(double(-2.0f * (x * z - w * y))));
    const f32 aboutZ = f32(std::atan2(double(2.0f * (x * y + w * z)), double(((xx - yy) - zz) + ww)));
    return core::vector3df(aboutX * core::RADTODEG, aboutY * core::RADTODEG, aboutZ * core::RADTODEG);
}

// Must stay the same expression as the argument of asin above, because its value decides which
// branch of expectAnglesFor applies. For (0, s, 0, s) it is 2 s², just under 1.
f32 sineAboutY(const btQuaternion& q)
{
    return -2.0f * (q.x() * q.z() - q.w() * q.y());
}

// Compares representations, not values: 0 and -0 differ, while a NaN equals a NaN of the same
// bits. An ordinary == would get both the other way round.
bool sameBits(const core::vector3df& a, const core::vector3df& b)
{
    return std::memcmp(&a.X, &b.X, sizeof a.X) == 0 && std::memcmp(&a.Y, &b.Y, sizeof a.Y) == 0
        && std::memcmp(&a.Z, &b.Z, sizeof a.Z) == 0;
}

// Whether the conversion takes q as a quarter turn about y, where the old
// conversion's x and z were rounding alone.
bool atTheQuarterTurn(const btQuaternion& q)
{
    // The two terms are the arguments of the atan2 for z. For a unit quaternion they are the
    // cosine of the y angle times the sine and the cosine of the z angle, so both vanish at the
    // quarter turn. For (0, s, 0, s) the sum is exactly 0.
    const f32 x = q.x(), y = q.y(), z = q.z(), w = q.w();
    return std::fabs(2.0f * (x * y + w * z)) + std::fabs(((x * x - y * y) - z * z) + w * w)
         < IrrlichtWindow::quarterTurnCosine;
}

// The largest difference between an element of the rotation the engine
// makes of `angles` and the one of q.
double rotationError(const core::vector3df& angles, const btQuaternion& q)
{
    // Comparing matrices instead of angles lets two different sets of angles count as equal when
    // they draw the same rotation.
    core::matrix4 drawn;
    drawn.setRotationDegrees(angles);
    const btMatrix3x3 wanted(q);
    double error = 0;
    // Irrlicht multiplies row vectors and Bullet column vectors, so one matrix is the transpose of
    // the other. Bullet's row 0, column 1 is therefore element 4 of the engine's matrix, hence the
    // swapped index.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            error = std::max(error, std::fabs(double(drawn[column * 4 + row]) - wanted[row][column]));
    return error;
}

// In range the angles are the old ones to the bit; past it the y angle is
// the quarter turn itself and the other two what they were. At the quarter
// turn itself z is 0 and x makes the rotation on its own.
void expectAnglesFor(const btQuaternion& q)
{
    const core::vector3df before = unclampedEulerDegrees(q);
    core::vector3df angles;
    IrrlichtWindow::quaternionToEulerDegrees(q, angles);
    // This case has to come first: here the old x and z are noise, so the bit comparisons further
    // down would fail for a correct result.
    if (atTheQuarterTurn(q)) {
        // With y at ±90 degrees, turns about x and about z act on the same axis. Fixing z at 0
        // loses nothing, as x can carry the whole remaining turn; the matrix check confirms that
        // it does.
        EXPECT_EQ(angles.Z, 0);
        EXPECT_LT(rotationError(angles, q), 1e-3);
        // Even at the quarter turn the y angle must not change if its sine was in range. Zeros
        // stand in for x and z to leave them out of the comparison.
        if (std::fabs(sineAboutY(q)) <= 1)
            EXPECT_TRUE(sameBits(core::vector3df(0, angles.Y, 0), core::vector3df(0, before.Y, 0)));
        return;
    }
    if (std::fabs(sineAboutY(q)) <= 1) {
        EXPECT_TRUE(sameBits(angles, before)) << angles.Y << " was " << before.Y;
        return;
    }
    // Confirms that the reference really fails for this quaternion, so the case exercises the
    // clamp.
    EXPECT_TRUE(std::isnan(before.Y));
    // The expected 90 is built from the single precision half pi times the engine's factor, not
    // written as a literal, because the comparison is exact.
    EXPECT_EQ(angles.Y, std::copysign(f32(M_PI / 2) * core::RADTODEG, sineAboutY(q)));
    // Here y is left out, since the reference holds NaN there; x and z never went through asin and
    // must be untouched.
    EXPECT_TRUE(sameBits(core::vector3df(angles.X, 0, angles.Z), core::vector3df(before.X, 0, before.Z)));
}

TEST(QuaternionToEulerDegrees, NearAQuarterTurnAboutYTheAngleIsNeverNaN)
{
    // Quarter turns about y tilted by a few hundredths of a degree, whose
    // sine rounds to just past ±1, and the untilted turn, whose sine is the
    // largest float below 1.
    const btQuaternion cases[] = {
        {3.639276838e-04f, 7.071474791e-01f, -3.348933824e-04f, 7.070659399e-01f},
        {-4.129278823e-04f, 7.071366906e-01f, 3.190464340e-04f, 7.070767283e-01f},
        {2.966863976e-04f, -7.070952654e-01f, 4.189361935e-04f, 7.071181536e-01f},
        {-3.956846776e-04f, -7.071455121e-01f, -3.088372760e-04f, 7.070679069e-01f},
        {0, s, 0, s},
        {0, -s, 0, s},
    };
    // And quarter turns about y after a turn about x, before one about z:
    // their rotation is drawn whole, not that of rounding.
    std::vector<btQuaternion> all(std::begin(cases), std::end(cases));
    // Two signs, two axes and two angles add eight quaternions to the six above.
    for (const float aboutY : {90.0f, -90.0f})
        for (const btVector3& axis : {btVector3(1, 0, 0), btVector3(0, 0, 1)})
            for (const float degrees : {40.0f, -150.0f}) {
                const btQuaternion turn = btQuaternion(axis, degrees * core::DEGTORAD);
                const btQuaternion quarter(btVector3(0, 1, 0), aboutY * core::DEGTORAD);
                // In a quaternion product the right factor turns first. So the turn about x comes
                // before the quarter turn and the turn about z after it, the order in which the
                // engine applies its angles.
                all.push_back(axis.x() ? quarter * turn : turn * quarter);
            }
    for (const btQuaternion& q : all) {
        SCOPED_TRACE(::testing::Message() << q.x() << ", " << q.y() << ", " << q.z() << ", " << q.w());
        expectAnglesFor(q);
        core::vector3df angles;
        IrrlichtWindow::quaternionToEulerDegrees(q, angles);
        EXPECT_TRUE(std::isfinite(angles.Y));
        // A sine one float step below 1 gives 89.980 degrees and two steps below give 89.972, so
        // the bound leaves room for two steps of rounding but not three.
        EXPECT_GT(std::fabs(angles.Y), 89.97f);
    }

    // Unit quaternions as single precision normalises them, scattered about
    // both quarter turns: about a third of them have a sine past ±1.
    std::mt19937 random(2024);
    // The seed is fixed, but the distribution's arithmetic and the order in which the
    // constructor's arguments are drawn depend on library and compiler. The counts at the end are
    // therefore held to wide ranges, not exact numbers.
    std::uniform_real_distribution<float> jitter(-1e-4f, 1e-4f);
    int pastOne = 0, atQuarterTurn = 0;
    const int samples = 200000;
    for (int i = 0; i < samples; ++i) {
        // Odd samples lie about the turn of +90 degrees and even ones about -90, so each gets
        // 100000.
        btQuaternion q(jitter(random), (i % 2 ? s : -s) + jitter(random), jitter(random), s + jitter(random));
        q.normalize();
        if (std::fabs(sineAboutY(q)) > 1)
            ++pastOne;
        atQuarterTurn += atTheQuarterTurn(q);
        expectAnglesFor(q);
        // The EXPECTs inside expectAnglesFor do not end this loop. Stopping at the first bad
        // sample names its quaternion and avoids a flood of up to 200000 reports.
        if (::testing::Test::HasFailure())
            FAIL() << q.x() << ", " << q.y() << ", " << q.z() << ", " << q.w();
    }
    // Without these counts the loop could pass while never reaching one of the branches. The first
    // two ask for between 20000 and 180000 samples past ±1.
    EXPECT_GT(pastOne, samples / 10) << "the sample should reach past ±1 often";
    EXPECT_LT(pastOne, samples * 9 / 10) << "and stay in range as often";
    EXPECT_GT(atQuarterTurn, 100) << "and reach the quarter turn itself";
}

// ---------------------------------------------------------------------------
// Launch velocity

struct LaunchCase
{
    const char* name;
    btVector3 from, target;
    float speed;
    btVector3 velocity;
};

TEST(LaunchVelocity, OnlyTheDirectionOfTheTargetCountsAndNoDirectionGivesRest)
{
    // In the diagonal case (3, 0, 4) has length 5, so speed 10 gives (6, 0, 8). In the underflow
    // case the square of 1e-30 is 1e-60, below the smallest float, so the length becomes 0
    // although the points differ; dividing by it would give no finite velocity.
    const LaunchCase cases[] = {
        {"near target", btVector3(1, 2, 3), btVector3(1, 2, 13), 30, btVector3(0, 0, 30)},
        {"far target", btVector3(1, 2, 3), btVector3(1, 2, 100003), 30, btVector3(0, 0, 30)},
        {"very near target", btVector3(1, 2, 3), btVector3(1, 2.001f, 3), 30, btVector3(0, 30, 0)},
        {"diagonal", btVector3(0, 0, 0), btVector3(3, 0, 4), 10, btVector3(6, 0, 8)},
        {"strength 0", btVector3(0, 0, 0), btVector3(3, 0, 4), 0, btVector3(0, 0, 0)},
        {"negative strength fires away", btVector3(0, 0, 0), btVector3(3, 0, 4), -10, btVector3(-6, 0, -8)},
        {"target on the start point", btVector3(20, 20, -30), btVector3(20, 20, -30), 30, btVector3(0, 0, 0)},
        {"target at the origin from the origin", btVector3(0, 0, 0), btVector3(0, 0, 0), 30, btVector3(0, 0, 0)},
        {"length underflows to 0", btVector3(0, 0, 0), btVector3(1e-30f, 0, 0), 30, btVector3(0, 0, 0)},
        {"target not a number", btVector3(0, 0, 0), btVector3(notANumber, 0, 0), 30, btVector3(0, 0, 0)},
    };
    for (const LaunchCase& c : cases) {
        SCOPED_TRACE(c.name);
        const btVector3 v = launchVelocity(c.from, c.target, c.speed);
        ASSERT_TRUE(isFinite(v)) << v.x() << " " << v.y() << " " << v.z();
        EXPECT_NEAR(v.x(), c.velocity.x(), 1e-4);
        EXPECT_NEAR(v.y(), c.velocity.y(), 1e-4);
        EXPECT_NEAR(v.z(), c.velocity.z(), 1e-4);
    }
}

// ---------------------------------------------------------------------------
// The body factory

// Stand-in textures under the names the factory is given, so the texture
// each node carries can be told apart whatever lies in ./media.
struct Factory : EmptyScene
{
    video::ITexture* scriptTexture = nullptr;
    video::ITexture* shotTexture = nullptr;
    void SetUp() override
    {
        // The base has to run first: it checks that the window is ready and clears the scene
        // before the driver is used.
        EmptyScene::SetUp();
        // The driver finds textures by name, so a blank 2 by 2 texture registered under this path
        // is what the factory gets when it asks for it, with no file on disk.
        scriptTexture = window.driver->addTexture(core::dimension2d<u32>(2, 2), "./media/test-crate.png");
        // Asks first, because the texture may already be loaded or lie in ./media; a blank one is
        // added only when there is none.
        shotTexture = window.driver->getTexture("./media/wall.bmp");
        if (!shotTexture)
            shotTexture = window.driver->addTexture(core::dimension2d<u32>(2, 2), "./media/wall.bmp");
        ASSERT_NE(scriptTexture, nullptr);
        ASSERT_NE(shotTexture, nullptr);
    }
};

struct BodyCase
{
    const char* name;
    // Tells whether a body was made. The shot returns a pointer instead, which its case turns into
    // a bool.
    std::function<bool(IrrlichtWindow&)> make;
    scene::ESCENE_NODE_TYPE nodeType;
    core::vector3df nodeScale;
    // A box is a unit cube mesh stretched by its node's scale, so this is 0.5 whatever its edges.
    // A ball's mesh is built at its radius and the scale stays 1.
    core::vector3df nodeHalfSize; // of the node's own mesh, before scaling
    int shapeType;
    btVector3 shapeHalfExtents;
    btVector3 start; // (use the camera position when `fromCamera`)
    bool fromCamera;
    btScalar mass;
    // The diagonal about the body's own axes. For the box of mass 3, 3/12 (1 + 16) = 4.25 about x;
    // for the shot ball of mass 10 and radius 1, 2/5 * 10 * 1 = 4.
    btVector3 inertia;
    btScalar friction, linearDamping, angularDamping;
    btVector3 linearVelocity;
    // Selects the texture to expect, as shots do not take one from the caller.
    bool shot;
};

TEST_F(Factory, EachOperationBuildsItsNodeShapeAndBody)
{
    const BodyCase cases[] = {
        {"box", [](IrrlichtWindow& w) { return w.addCube(btVector3(0, 5, 0), core::vector3df(2, 1, 4), 3, L"./media/test-crate.png"); },
         scene::ESNT_CUBE, core::vector3df(2, 1, 4), core::vector3df(0.5f, 0.5f, 0.5f),
         BOX_SHAPE_PROXYTYPE, btVector3(1, 0.5f, 2), btVector3(0, 5, 0), false,
         // m/12 (y² + z², x² + z², x² + y²) for the full edges 2, 1, 4
         3, btVector3(4.25f, 5, 1.25f), 0.8f, 0.1f, 0.5f, btVector3(0, 0, 0), false},
        {"ball", [](IrrlichtWindow& w) { return w.addSphere(btVector3(1, 2, 3), 1.5f, 2, L"./media/test-crate.png"); },
         scene::ESNT_SPHERE, core::vector3df(1, 1, 1), core::vector3df(1.5f, 1.5f, 1.5f),
         SPHERE_SHAPE_PROXYTYPE, btVector3(1.5f, 1.5f, 1.5f), btVector3(1, 2, 3), false,
         // 2/5 m r²
         2, btVector3(1.8f, 1.8f, 1.8f), 0.8f, 0.1f, 0.5f, btVector3(0, 0, 0), false},
        {"shot ball", [](IrrlichtWindow& w) { return w.shootSphere(btVector3(20, 20, 0), 10, 1) != nullptr; },
         scene::ESNT_SPHERE, core::vector3df(1, 1, 1), core::vector3df(1, 1, 1),
         SPHERE_SHAPE_PROXYTYPE, btVector3(1, 1, 1), btVector3(20, 20, -30), true,
         10, btVector3(4, 4, 4), 0.9f, 0.3f, 0.8f, btVector3(0, 0, 30), true},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one window and its bodies pile up, so the count is checked against the
        // one before, not against 1.
        const u32 before = window.bodies.size();
        ASSERT_TRUE(c.make(window));
        ASSERT_EQ(window.bodies.size(), before + 1);
        EXPECT_EQ(window.world->getNumCollisionObjects(), int(before + 1));
        btRigidBody* body = newest(window);

        scene::ISceneNode* node = nodeOf(body);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->getType(), c.nodeType);
        EXPECT_EQ(node->getParent(), window.sceneManager->getRootSceneNode());
        EXPECT_EQ(node->getScale(), c.nodeScale);
        // The box's body is already at (0, 5, 0), but its node still lies at the origin: the pose
        // is copied over only when physics is stepped.
        EXPECT_EQ(node->getPosition(), core::vector3df(0, 0, 0));
        EXPECT_EQ(node->getRotation(), core::vector3df(0, 0, 0));
        const core::vector3df meshHalf = node->getBoundingBox().MaxEdge;
        EXPECT_NEAR(meshHalf.X, c.nodeHalfSize.X, 1e-4);
        EXPECT_NEAR(meshHalf.Y, c.nodeHalfSize.Y, 1e-4);
        EXPECT_NEAR(meshHalf.Z, c.nodeHalfSize.Z, 1e-4);
        // Without a material the loop below would check nothing and still pass.
        ASSERT_GE(node->getMaterialCount(), 1u);
        for (u32 i = 0; i < node->getMaterialCount(); ++i) {
            const video::SMaterial& material = node->getMaterial(i);
            EXPECT_FALSE(material.Lighting);
            EXPECT_TRUE(material.NormalizeNormals);
            EXPECT_EQ(material.getTexture(0), c.shot ? shotTexture : scriptTexture);
        }

        const btCollisionShape* shape = body->getCollisionShape();
        EXPECT_EQ(shape->getShapeType(), c.shapeType);
        btVector3 aabbMin, aabbMax;
        // At the identity transform a box or ball is centred on the origin, so the upper corner of
        // its bounds equals its half extents.
        shape->getAabb(btTransform::getIdentity(), aabbMin, aabbMax);
        EXPECT_NEAR(aabbMax.x(), c.shapeHalfExtents.x(), 1e-5);
        EXPECT_NEAR(aabbMax.y(), c.shapeHalfExtents.y(), 1e-5);
        EXPECT_NEAR(aabbMax.z(), c.shapeHalfExtents.z(), 1e-5);

        const btVector3 start = c.fromCamera ? toBullet(window.camera->getPosition()) : c.start;
        // For the shot this pins the camera's start position to the table's (20, 20, -30); for the
        // other cases it compares a value with itself.
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(body->getWorldTransform().getOrigin(), start);
        EXPECT_EQ(body->getWorldTransform().getBasis(), btMatrix3x3::getIdentity());
        btTransform motion;
        body->getMotionState()->getWorldTransform(motion);
        EXPECT_EQ(motion.getOrigin(), start);

        // Bullet stores inverses, so the table's masses and inertias must not be 0 here. Bodies of
        // mass 0 have tests of their own.
        EXPECT_FLOAT_EQ(body->getInvMass(), 1 / c.mass);
        EXPECT_FLOAT_EQ(body->getInvInertiaDiagLocal().x(), 1 / c.inertia.x());
        EXPECT_FLOAT_EQ(body->getInvInertiaDiagLocal().y(), 1 / c.inertia.y());
        EXPECT_FLOAT_EQ(body->getInvInertiaDiagLocal().z(), 1 / c.inertia.z());
        EXPECT_FLOAT_EQ(body->getFriction(), c.friction);
        EXPECT_FLOAT_EQ(body->getLinearDamping(), c.linearDamping);
        EXPECT_FLOAT_EQ(body->getAngularDamping(), c.angularDamping);
        EXPECT_NEAR(body->getLinearVelocity().x(), c.linearVelocity.x(), 1e-4);
        EXPECT_NEAR(body->getLinearVelocity().y(), c.linearVelocity.y(), 1e-4);
        EXPECT_NEAR(body->getLinearVelocity().z(), c.linearVelocity.z(), 1e-4);
        EXPECT_EQ(body->getAngularVelocity(), btVector3(0, 0, 0));
        // This is an acceleration, not a force, so it is the same for every mass. The body
        // receives it when it is added to the world.
        EXPECT_EQ(body->getGravity(), btVector3(0, -10, 0));
    }
}

TEST_F(Factory, AMissingTextureStillGivesABodyDrawnUntextured)
{
    ASSERT_TRUE(window.addCube(btVector3(0, 5, 0), core::vector3df(1, 1, 1), 1, L"./media/no-such-texture.png"));
    ASSERT_TRUE(window.addSphere(btVector3(3, 5, 0), 1, 1, L"./media/no-such-texture.png"));
    EXPECT_EQ(window.bodies.size(), 2u);
    for (btRigidBody* body : window.bodies)
        EXPECT_EQ(nodeOf(body)->getMaterial(0).getTexture(0), nullptr);
    // Drawing as well as stepping takes the missing texture through the renderer too.
    for (int frame = 0; frame < 5; ++frame) {
        window.stepPhysics(16);
        window.drawFrame();
    }
    EXPECT_LT(newest(window)->getWorldTransform().getOrigin().y(), 5.0f);
}

TEST_F(EmptyScene, BodiesAreListedInTheOrderOfTheirCreation)
{
    for (int i = 0; i < 6; ++i) {
        // A shot in the middle shows that shots join the same list as scripted bodies. It starts
        // at the camera, so moving the camera to x = 3 keeps the rule that each body's x is its
        // creation number.
        if (i == 3) {
            window.camera->setPosition(core::vector3df(3, 50, 0));
            ASSERT_NE(window.shootSphere(btVector3(3, 60, 0), 10, 1), nullptr);
        } else if (i % 2 == 0) {
            ASSERT_TRUE(window.addCube(btVector3(btScalar(i), 50, 0), core::vector3df(0.5f, 0.5f, 0.5f), 1, L"./media/wall.jpg"));
        } else {
            ASSERT_TRUE(window.addSphere(btVector3(btScalar(i), 50, 0), 0.25f, 1, L"./media/wall.jpg"));
        }
    }
    ASSERT_EQ(window.bodies.size(), 6u);
    // The node copy walks the world's array: it must hold the same bodies in
    // the same order.
    ASSERT_EQ(window.world->getNumCollisionObjects(), 6);
    int expected = 0;
    for (btRigidBody* body : window.bodies) {
        // Nothing has been stepped since the bodies were made, so x is still exactly the creation
        // number.
        EXPECT_EQ(body->getWorldTransform().getOrigin().x(), btScalar(expected));
        EXPECT_EQ(nodeOf(body)->getType(), expected % 2 == 0 && expected != 3 ? scene::ESNT_CUBE : scene::ESNT_SPHERE);
        EXPECT_EQ(window.world->getCollisionObjectArray()[expected], body);
        ++expected;
    }
}

// ---------------------------------------------------------------------------
// Shots

struct ShotCase
{
    const char* name;
    core::vector3df target; // relative to the camera
    f32 strength;
    btVector3 velocity;
};

TEST_F(EmptyScene, AShotLeavesTheCameraAlongTheLineToItsTarget)
{
    // The oblique offset (-6, 0, 8) has length 10, so strength 30 gives (-18, 0, 24).
    const ShotCase cases[] = {
        {"target 10 ahead", core::vector3df(0, 0, 10), 30, btVector3(0, 0, 30)},
        {"target 1000 ahead", core::vector3df(0, 0, 1000), 30, btVector3(0, 0, 30)},
        {"target 0.01 ahead", core::vector3df(0, 0, 0.01f), 30, btVector3(0, 0, 30)},
        {"oblique target", core::vector3df(-6, 0, 8), 30, btVector3(-18, 0, 24)},
        {"strength 0", core::vector3df(0, 0, 10), 0, btVector3(0, 0, 0)},
        {"negative strength", core::vector3df(0, 0, 10), -30, btVector3(0, 0, -30)},
        {"odd strength", core::vector3df(0, 10, 0), 12.5f, btVector3(0, 12.5f, 0)},
    };
    for (const ShotCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous ball, which would otherwise sit at the same start point, and
        // restores the camera the next shot starts from.
        window.resetScene();
        window.shootStrength = c.strength;
        const core::vector3df cameraPosition = window.camera->getPosition();
        ASSERT_NE(window.shootSphere(toBullet(cameraPosition + c.target), 10, 1), nullptr);
        btRigidBody* ball = newest(window);
        EXPECT_EQ(ball->getWorldTransform().getOrigin(), toBullet(cameraPosition));
        const btVector3 v = ball->getLinearVelocity();
        EXPECT_NEAR(v.x(), c.velocity.x(), 1e-4);
        EXPECT_NEAR(v.y(), c.velocity.y(), 1e-4);
        EXPECT_NEAR(v.z(), c.velocity.z(), 1e-4);
    }
}

TEST_F(EmptyScene, AShotOfStrengthZeroFallsFromTheCamera)
{
    window.shootStrength = 0;
    ASSERT_NE(window.shootSphere(btVector3(0, 0, 0), 10, 1), nullptr);
    btRigidBody* ball = newest(window);
    stepFrames(window, 30);
    const btVector3 at = ball->getWorldTransform().getOrigin();
    // The target is the origin, off to the side, yet x and z keep the camera's values: at strength
    // 0 the direction adds no sideways motion.
    EXPECT_FLOAT_EQ(at.x(), 20);
    EXPECT_FLOAT_EQ(at.z(), -30);
    EXPECT_LT(at.y(), 19);
}

TEST_F(EmptyScene, AShotAtTheCamerasOwnPositionStartsAtRestWithoutNaN)
{
    // Another body nearby: a NaN ball would spread to what it touches.
    ASSERT_TRUE(window.addCube(btVector3(20, 17, -30), core::vector3df(4, 1, 4), 0, L"./media/wall.jpg"));
    window.camera->setTarget(window.camera->getPosition());
    // The rest of the test means something only if the camera kept its own position as target.
    ASSERT_EQ(window.camera->getTarget(), window.camera->getPosition());
    ASSERT_NE(window.shootSphere(toBullet(window.camera->getTarget()), 10, 1), nullptr);
    btRigidBody* ball = newest(window);
    EXPECT_EQ(ball->getLinearVelocity(), btVector3(0, 0, 0));
    for (int frame = 0; frame < 60; ++frame) {
        window.stepPhysics(16);
        window.drawFrame();
    }
    const btVector3 at = ball->getWorldTransform().getOrigin();
    ASSERT_TRUE(isFinite(at));
    EXPECT_NEAR(at.x(), 20, 0.01);
    // The slab's top is at 17 + 0.5 = 17.5 and the ball's radius is 1, so it rests at 18.5, after
    // a fall of 1.5 from the camera. The 60 frames of 16 ms leave time for that.
    EXPECT_NEAR(at.y(), 18.5, 0.05); // resting on the slab
    EXPECT_NEAR(at.z(), -30, 0.01);
    EXPECT_TRUE(nodeOf(ball)->getPosition().equals(core::vector3df(at.x(), at.y(), at.z())));
}

// ---------------------------------------------------------------------------
// Bodies of mass 0 and the copy to the nodes

TEST_F(EmptyScene, ABodyOfMassZeroShowsItsNodeAtItsPlaceFromTheFirstFrame)
{
    ASSERT_TRUE(window.addCube(btVector3(0, 5, 0), core::vector3df(2, 2, 2), 0, L"./media/wall.jpg"));
    ASSERT_TRUE(window.addSphere(btVector3(6, 5, 0), 1, 0, L"./media/wall.jpg"));
    for (btRigidBody* body : window.bodies)
        EXPECT_EQ(nodeOf(body)->getPosition(), core::vector3df(0, 0, 0));
    // Bullet updates no motion state for static bodies, so a node copy that relied on it would
    // leave these two at the origin for good.
    window.stepPhysics(16);
    EXPECT_EQ(nodeOf(*window.bodies.begin())->getPosition(), core::vector3df(0, 5, 0));
    EXPECT_EQ(nodeOf(newest(window))->getPosition(), core::vector3df(6, 5, 0));
    for (btRigidBody* body : window.bodies) {
        EXPECT_EQ(nodeOf(body)->getRotation(), core::vector3df(0, 0, 0));
        EXPECT_TRUE(body->isStaticObject());
        // An inverse mass of 0 is how Bullet marks a body that no impulse can move.
        EXPECT_EQ(body->getInvMass(), 0);
        EXPECT_EQ(body->getInvInertiaDiagLocal(), btVector3(0, 0, 0));
    }
}

TEST_F(EmptyScene, ABodyOfMassZeroStaysPutHoweverItIsHit)
{
    struct StaticCase
    {
        const char* name;
        bool sphere;
    };
    for (const StaticCase c : {StaticCase{"box", false}, StaticCase{"ball", true}}) {
        SCOPED_TRACE(c.name);
        window.resetScene();
        if (c.sphere)
            ASSERT_TRUE(window.addSphere(btVector3(0, 5, 0), 2, 0, L"./media/wall.jpg"));
        else
            ASSERT_TRUE(window.addCube(btVector3(0, 5, 0), core::vector3df(4, 4, 4), 0, L"./media/wall.jpg"));
        // Taken before the shots, after which newest would return a ball.
        btRigidBody* target = newest(window);
        const btTransform placed = target->getWorldTransform();

        // The near side of either target is at z = -2, so a ball of radius 1 touches it with its
        // centre at -3. That is 9 units from the camera, about 0.15 s at speed 60, well inside the
        // 20 frames of 16 ms given to each shot.
        window.camera->setPosition(core::vector3df(0, 5, -12));
        window.shootStrength = 60;
        int framesInContact = 0;
        for (int shot = 0; shot < 3; ++shot) {
            ASSERT_NE(window.shootSphere(btVector3(0, 5, 0), 10, 1), nullptr);
            for (int frame = 0; frame < 20; ++frame) {
                window.stepPhysics(16);
                framesInContact += isTouched(window, target) ? 1 : 0;
            }
        }
        stepFrames(window, 30);
        // Proves that the shots hit; the exact comparisons below would also hold if all three had
        // missed.
        EXPECT_GT(framesInContact, 0);
        EXPECT_EQ(target->getWorldTransform().getOrigin(), placed.getOrigin());
        EXPECT_EQ(target->getWorldTransform().getBasis(), placed.getBasis());
        EXPECT_EQ(target->getLinearVelocity(), btVector3(0, 0, 0));
        EXPECT_EQ(nodeOf(target)->getPosition(), core::vector3df(0, 5, 0));
        EXPECT_EQ(nodeOf(target)->getRotation(), core::vector3df(0, 0, 0));
    }
}

TEST_F(EmptyScene, NodesFollowTheBodysOwnTransformNotItsMotionState)
{
    ASSERT_TRUE(window.addCube(btVector3(0, 5, 0), core::vector3df(1, 1, 1), 0, L"./media/wall.jpg"));
    btRigidBody* body = newest(window);
    btTransform turned;
    turned.setOrigin(btVector3(1, 2, 3));
    turned.setRotation(btQuaternion(0, 0, s, s)); // a quarter turn about z
    // Moves the body behind the motion state's back, so the two disagree until the next copy. With
    // mass 0 no step moves the body afterwards, and the pose can be compared exactly.
    body->setWorldTransform(turned);

    for (int frame = 0; frame < 2; ++frame) { // and again in a frame with no step
        window.stepPhysics(frame == 0 ? 16 : 0);
        EXPECT_EQ(nodeOf(body)->getPosition(), core::vector3df(1, 2, 3));
        const core::vector3df rotation = nodeOf(body)->getRotation();
        EXPECT_NEAR(rotation.X, 0, 1e-3);
        EXPECT_NEAR(rotation.Y, 0, 1e-3);
        EXPECT_NEAR(rotation.Z, 90, 1e-3);
    }
    // The motion state is the node copy's record: it gives what the node
    // shows, not the pose the body was made at.
    btTransform motion;
    body->getMotionState()->getWorldTransform(motion);
    EXPECT_EQ(motion.getOrigin(), btVector3(1, 2, 3));
    EXPECT_EQ(motion.getBasis(), turned.getBasis());
    EXPECT_TRUE(window.bodiesAreTheFactorys());
}

// The node copy walks the world's objects; one that is no rigid body of the
// factory's (a ghost object here) has no node and is passed over.
TEST_F(EmptyScene, AnObjectWithoutANodeIsPassedOver)
{
    ASSERT_TRUE(window.addCube(btVector3(0, 5, 0), core::vector3df(1, 1, 1), 1, L"./media/wall.jpg"));
    btRigidBody* body = newest(window);
    btGhostObject ghost;
    btSphereShape ball(1);
    ghost.setCollisionShape(&ball);
    // The ghost stays at the origin with radius 1, far below the box at height 5, so it does not
    // disturb the fall.
    window.world->addCollisionObject(&ghost);
    EXPECT_FALSE(window.bodiesAreTheFactorys());
    for (int frame = 0; frame < 10; ++frame)
        window.stepPhysics(16);
    const btVector3& origin = body->getWorldTransform().getOrigin();
    EXPECT_LT(origin.y(), 5);
    EXPECT_EQ(nodeOf(body)->getPosition(), core::vector3df(origin.x(), origin.y(), origin.z()));
    // Ghost and shape are locals while the window belongs to the fixture and outlives them, so the
    // world must let go of the ghost before the test returns.
    window.world->removeCollisionObject(&ghost);
    EXPECT_TRUE(window.bodiesAreTheFactorys());
}

// ---------------------------------------------------------------------------
// Scene reset

void expectOnlyTheCamera(IrrlichtWindow& window)
{
    EXPECT_EQ(window.bodies.size(), 0u);
    EXPECT_EQ(window.world->getNumCollisionObjects(), 0);
    const core::list<scene::ISceneNode*>& children = window.sceneManager->getRootSceneNode()->getChildren();
    // Fatal, because the next line dereferences the first child.
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(*children.begin(), window.camera);
    EXPECT_EQ(window.sceneManager->getActiveCamera(), window.camera);
}

TEST(SceneReset, EmptiesTheBuiltInSceneAndTwoResetsInARowLeaveOneCamera)
{
    IrrlichtWindow window;
    ASSERT_EQ(window.bodies.size(), 81u);
    ASSERT_EQ(window.world->getNumCollisionObjects(), 81);
    window.resetScene();
    expectOnlyTheCamera(window);
    // The second reset finds no bodies and must still replace or keep the camera without adding
    // another.
    window.resetScene();
    expectOnlyTheCamera(window);
    window.updateStatusText();
    EXPECT_NE(core::stringw(window.statusText->getText()).find(L"OBJCOUNT: 0\n"), -1);
}

TEST_F(EmptyScene, AResetRemovesShotBallsLikeScriptedBodies)
{
    runScript(window, "o = Stackora( IrrWindow) o:addCube( 0, 0, 0, 10, 1, 10, 0) o:addSphere( 0, 3, 0, 1, 1)");
    for (int shot = 0; shot < 3; ++shot)
        ASSERT_NE(window.shootSphere(btVector3(0, 0, 0), 10, 1), nullptr);
    stepFrames(window, 10);
    // Two bodies from the script and three shots.
    ASSERT_EQ(window.bodies.size(), 5u);
    window.resetScene();
    expectOnlyTheCamera(window);
}

TEST_F(EmptyScene, AScriptThatResetsMidwayKeepsOnlyWhatItMadeAfterwards)
{
    runScript(window, "o = Stackora( IrrWindow)\n"
                      "o:addCube( 0, 0, 0, 10, 1, 10, 0) o:addSphere( 0, 3, 0, 1, 1)\n"
                      "o:resetScene()\n"
                      "o:addSphere( 7, 8, 9, 1, 1) o:addCube( 1, 2, 3, 1, 1, 1, 1)\n");
    ASSERT_EQ(window.bodies.size(), 2u);
    EXPECT_EQ(window.world->getNumCollisionObjects(), 2);
    // No step has run since the script, so the positions are exactly those it gave, in the order
    // it made them.
    EXPECT_EQ((*window.bodies.begin())->getWorldTransform().getOrigin(), btVector3(7, 8, 9));
    EXPECT_EQ(newest(window)->getWorldTransform().getOrigin(), btVector3(1, 2, 3));
    // The camera and the two new nodes; the nodes of the bodies made before the reset must be gone
    // as well.
    EXPECT_EQ(window.sceneManager->getRootSceneNode()->getChildren().size(), 3u);
}

TEST_F(EmptyScene, AResetPutsTheCameraBackToTheStartView)
{
    window.camera->setPosition(core::vector3df(-70, 3, 44));
    window.camera->setTarget(core::vector3df(5, 5, 5));
    window.resetScene();

    EXPECT_EQ(window.camera->getPosition(), core::vector3df(20, 20, -30));
    EXPECT_EQ(window.camera->getTarget(), core::vector3df(0, 0, 0));
    EXPECT_EQ(window.camera->getParent(), window.sceneManager->getRootSceneNode());
    EXPECT_EQ(window.camera->getID(), -1);
    const core::list<scene::ISceneNodeAnimator*>& animators = window.camera->getAnimators();
    // A second animator left on the camera would act on the same input again.
    ASSERT_EQ(animators.size(), 1u);
    scene::ISceneNodeAnimator* animator = *animators.begin();
    // Fatal, because the static_cast below is valid only for an animator of this type.
    ASSERT_EQ(animator->getType(), scene::ESNAT_CAMERA_FPS);
    auto* fps = static_cast<scene::ISceneNodeAnimatorCameraFPS*>(animator);
    EXPECT_FLOAT_EQ(fps->getRotateSpeed(), 100.0f);
    EXPECT_FLOAT_EQ(fps->getMoveSpeed(), 0.1f);
    EXPECT_GT(fps->getKeyMap().size(), 0u); // the engine's default keys
}

} // namespace
