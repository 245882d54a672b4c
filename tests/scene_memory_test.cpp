// Rebuilding the scene again and again must not grow the process: every
// reset destroys the bodies it takes out of the world, with their shapes and
// motion states, whether they lie in the body pool or on the heap. Measured by counts, not by time: the physics library's live
// allocations, counted through its allocator hook, and the heap in use.

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of the bytes in use (its malloc statistics
// replace the C library's).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <LinearMath/btAlignedAllocator.h>

#include "scene/NodeCopyRecord.h"
#include "support/TestWindow.h"

using namespace irr;

namespace {

std::atomic<long> physicsAllocations{0};

void* countedAlloc(size_t size)
{
    ++physicsAllocations;
    return std::malloc(size);
}

void countedFree(void* memory)
{
    if (memory)
        --physicsAllocations;
    std::free(memory);
}

size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// The start scene, built through the window's own operations, two shots
// into it and a few frames of simulation, so that contacts exist when it goes.
void buildAndRunStartScene(IrrlichtWindow& window)
{
    window.resetScene();
    const f32 surface = 100, wallHeight = 10;
    window.addCube(btVector3(0, 0, 0), core::vector3df(surface, 1, surface), 0, L"./media/wall.jpg");
    window.addCube(btVector3(-surface / 2 - 0.5f, wallHeight / 2, 0), core::vector3df(1, wallHeight, surface), 0,
                   L"./media/rockwall.png");
    window.addCube(btVector3(surface / 2 + 0.5f, wallHeight / 2, 0), core::vector3df(1, wallHeight, surface), 0,
                   L"./media/rockwall.png");
    window.addCube(btVector3(0, wallHeight / 2, -surface / 2 - 0.5f), core::vector3df(surface, wallHeight, 1), 0,
                   L"./media/rockwall.png");
    window.addCube(btVector3(0, wallHeight / 2, surface / 2 + 0.5f), core::vector3df(surface, wallHeight, 1), 0,
                   L"./media/rockwall.png");
    for (int j = 1; j <= 5; ++j)
        for (int i = 1; i <= 15; ++i)
            window.addCube(btVector3(btScalar(j * 2 + (i % 2 == 0 ? 1 : 0)), btScalar(i * 2) - 0.5f, 0.5f),
                           core::vector3df(2, 2, 2), 4, L"./media/structure.jpg");
    window.addSphere(btVector3(2.5f, 32, 0), 1, 1, L"./media/wall.bmp");
    window.shootSphere(btVector3(0, 5, 0), 10, 1);
    window.shootSphere(btVector3(2, 10, 0), 10, 1);
    stepFrames(window, 5);
}

class SceneMemory : public testing::TestWithParam<bool>
{
};

TEST_P(SceneMemory, AThousandRebuildsOfTheStartSceneLeaveNothingBehind)
{
    const bool pooled = GetParam();
    btAlignedAllocSetCustom(countedAlloc, countedFree);
    {
        IrrlichtWindow window;
        ASSERT_TRUE(window.isReady());
        window.bodyPool.setEnabled(pooled);

        // The first rebuilds size the library's and the engine's reusable
        // buffers; from then on every rebuild must give back all it took.
        for (int i = 0; i < 20; ++i)
            buildAndRunStartScene(window);
        ASSERT_EQ(window.bodies.size(), 83u);
        const long physicsBefore = physicsAllocations;
        const size_t heapBefore = heapInUse();
        const size_t poolBefore = window.bodyPool.bytesInUse();

        window.resetScene();
        const size_t heapOfOneScene = heapBefore - heapInUse();
        const long physicsOfOneScene = physicsBefore - physicsAllocations;
        EXPECT_EQ(window.bodyPool.bytesInUse(), 0u);
        // Each body holds at least its body, shape and motion state.
        const std::size_t bodyParts
            = BodyPool::slotSize(sizeof(btRigidBody)) + BodyPool::slotSize(sizeof(NodeCopyRecord));
        if (pooled)
            EXPECT_GE(poolBefore, 83 * bodyParts);
        else
            EXPECT_GE(physicsOfOneScene, 3 * 83);

        for (int i = 20; i < 1000; ++i)
            buildAndRunStartScene(window);
        const long physicsAfter = physicsAllocations;
        const size_t heapAfter = heapInUse();
        std::printf("one scene: %ld physics allocations, %zu bytes; growth over 980 rebuilds: %ld allocations, "
                    "%ld bytes\n",
                    physicsOfOneScene, heapOfOneScene, physicsAfter - physicsBefore,
                    long(heapAfter) - long(heapBefore));

        EXPECT_EQ(physicsAfter, physicsBefore);
        // Had each rebuild kept even one small object, 980 of them would show.
        EXPECT_LT(long(heapAfter) - long(heapBefore), 16 * 1024);
    }
    // The window gave back everything of the physics library it held.
    EXPECT_EQ(physicsAllocations, 0);
}

INSTANTIATE_TEST_SUITE_P(BodyPool, SceneMemory, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Pooled" : "OnTheHeap"; });

} // namespace
