// The body pool: each body's shape, motion state and rigid body one after
// the other in creation order, on cache-line boundaries, taken back at a
// reset; and what it does when it has no room or is off.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "scene/NodeCopyRecord.h"
#include "physics/BodyPool.h"
#include "support/TestWindow.h"

using namespace irr;

namespace {

bool aligned(const void* at)
{
    return reinterpret_cast<std::uintptr_t>(at) % BodyPool::alignment == 0;
}

const char* bytes(const void* at) { return static_cast<const char*>(at); }

TEST(BodyPool, HandsOutAlignedSlotsInOrderUntilFullAndAgainAfterARewind)
{
    // Sizes of the factory's objects, and the awkward ones around a slot.
    const std::size_t sizes[] = {sizeof(btBoxShape), sizeof(NodeCopyRecord), sizeof(btRigidBody), 1, 63,
                                 64, 65};
    std::size_t capacity = 0;
    for (std::size_t size : sizes)
        capacity += BodyPool::slotSize(size);
    BodyPool pool(capacity);

    std::vector<char*> given;
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        char* at = static_cast<char*>(pool.allocate(size));
        ASSERT_NE(at, nullptr);
        EXPECT_TRUE(aligned(at));
        EXPECT_GE(BodyPool::slotSize(size), size + BodyPool::redZone);
        if (!given.empty())
            EXPECT_EQ(at, given.back() + BodyPool::slotSize(sizes[given.size() - 1]));
        EXPECT_TRUE(pool.holds(at));
        EXPECT_TRUE(pool.holds(at + size - 1));
        given.push_back(at);
    }
    EXPECT_EQ(pool.bytesInUse(), capacity);
    EXPECT_EQ(pool.allocate(1), nullptr);
    EXPECT_FALSE(pool.holds(given.front() + capacity));
    EXPECT_FALSE(pool.holds(given.front() - 1));

    pool.rewind();
    EXPECT_EQ(pool.bytesInUse(), 0u);
    EXPECT_FALSE(pool.holds(given.front()));
    EXPECT_EQ(pool.allocate(sizes[0]), given.front());

    pool.setEnabled(false);
    EXPECT_EQ(pool.allocate(1), nullptr);
}

// Past its room, make takes the heap; destroy must tell the two apart (a
// pool object deleted, or a heap object only destructed, the C library or
// the sanitizer would report).
TEST(BodyPool, MakesOnTheHeapWhatDoesNotFitAndDestroysEachWhereItLies)
{
    BodyPool pool(BodyPool::slotSize(sizeof(btSphereShape)));
    btSphereShape* inPool = pool.make<btSphereShape>(1.0f);
    btSphereShape* onHeap = pool.make<btSphereShape>(2.0f);
    EXPECT_TRUE(pool.holds(inPool));
    EXPECT_FALSE(pool.holds(onHeap));
    EXPECT_EQ(inPool->getRadius(), 1.0f);
    EXPECT_EQ(onHeap->getRadius(), 2.0f);
    btCollisionShape* shapes[] = {inPool, onHeap};
    for (btCollisionShape* shape : shapes)
        pool.destroy(shape);
    pool.rewind();
}

btRigidBody* newest(IrrlichtWindow& window) { return *window.bodies.getLast(); }

// The parts of every listed body, in the order the factory makes them.
std::vector<const void*> partsOfBodies(IrrlichtWindow& window)
{
    std::vector<const void*> parts;
    for (btRigidBody* body : window.bodies) {
        parts.push_back(body->getCollisionShape());
        parts.push_back(body->getMotionState());
        parts.push_back(body);
    }
    return parts;
}

TEST(BodyPool, TheFactoryPacksEveryBodyInCreationOrderAndAResetStartsAgainAtTheFront)
{
    IrrlichtWindow window(video::EDT_NULL);
    ASSERT_TRUE(window.isReady());
    ASSERT_TRUE(window.bodyPool.isEnabled());
    const core::vector3df target = window.camera->getTarget();
    ASSERT_NE(window.shootSphere(btVector3(target.X, target.Y, target.Z), 10, 1), nullptr);
    ASSERT_EQ(window.bodies.size(), 82u);

    const std::vector<const void*> parts = partsOfBodies(window);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(window.bodyPool.holds(parts[i]));
        EXPECT_TRUE(aligned(parts[i]));
        if (i > 0)
            EXPECT_LT(bytes(parts[i - 1]), bytes(parts[i]));
    }
    const std::size_t mostPerBody = bodyPoolBytes(1);
    EXPECT_LE(window.bodyPool.bytesInUse(), 82 * mostPerBody);
    EXPECT_LT(bytes(parts.back()) - bytes(parts.front()), std::ptrdiff_t(82 * mostPerBody));

    window.resetScene();
    EXPECT_EQ(window.bodyPool.bytesInUse(), 0u);
    window.addSphere(btVector3(0, 5, 0), 1, 1, L"./media/wall.bmp");
    EXPECT_EQ(newest(window)->getCollisionShape(), parts.front());
}

// Turned off with bodies in it, the pool keeps those until the reset; the
// bodies made meanwhile lie on the heap, and the reset destroys both.
TEST(BodyPool, BodiesMadeWithThePoolOffLieOnTheHeapBesideThePooledOnes)
{
    IrrlichtWindow window(video::EDT_NULL);
    ASSERT_TRUE(window.isReady());
    const std::size_t pooledBytes = window.bodyPool.bytesInUse();
    ASSERT_GT(pooledBytes, 0u);

    window.bodyPool.setEnabled(false);
    window.addCube(btVector3(0, 5, 0), core::vector3df(1, 1, 1), 1, L"./media/wall.jpg");
    window.addSphere(btVector3(0, 8, 0), 1, 1, L"./media/wall.jpg");
    EXPECT_EQ(window.bodyPool.bytesInUse(), pooledBytes);
    const std::vector<const void*> parts = partsOfBodies(window);
    ASSERT_EQ(parts.size(), 3u * 83);
    for (std::size_t i = 0; i < parts.size(); ++i)
        EXPECT_EQ(window.bodyPool.holds(parts[i]), i < 3 * 81) << i;
    stepFrames(window, 10);
    window.resetScene();
    EXPECT_EQ(window.bodyPool.bytesInUse(), 0u);

    runScript(window, "o = Stackora(IrrWindow) o:addCube(0, 5, 0, 1, 1, 1, 1)");
    EXPECT_FALSE(window.bodyPool.holds(newest(window)));
}

// Reads one byte the way a stray pointer would.
char touch(const void* at)
{
    return *static_cast<const volatile char*>(at);
}

// Memory of the pool that holds no live object is poisoned, so the sanitizer
// still sees what it would see on the heap: a read past an object's end,
// and a body used after the reset that destroyed it.
TEST(BodyPoolDeathTest, TheSanitizerSeesReadsPastAnObjectAndAfterTheReset)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only an AddressSanitizer build poisons the pool";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            IrrlichtWindow window(video::EDT_NULL);
            const void* motionState = newest(window)->getMotionState();
            touch(bytes(motionState) + sizeof(NodeCopyRecord));
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            IrrlichtWindow window(video::EDT_NULL);
            btRigidBody* body = newest(window);
            window.resetScene();
            touch(body);
        },
        "use-after-poison");
    // The object itself stays readable: the poison begins right after it.
    IrrlichtWindow window(video::EDT_NULL);
    const void* motionState = newest(window)->getMotionState();
    touch(bytes(motionState) + sizeof(NodeCopyRecord) - 1);
#endif
}

} // namespace
