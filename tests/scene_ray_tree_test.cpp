// The broadphase's ray-test tree is brought up to date only when something
// asks it (a ray, a box query, the count of pairs a new body would bring),
// not each time a body moves. A ray must still meet every body whose bounds
// it crosses, the count of pairs must be what the library's broadphase,
// which moves the tree with every body, counts, and the physics must not
// change at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "physics/SceneBroadphase.h"
#include "support/TestWindow.h"
#include "support/WorldSnapshot.h"

using namespace irr;

namespace {

// Boxes and balls dropped from up to 40 units onto a floor, with a few
// static ledges among them: after a second most have fallen far from where
// they were made.
const char* const heap = R"(
o = Stackora(IrrWindow)
o:resetScene()
seed = 4711
function random()
  seed = seed * 16807 % 2147483647
  return seed / 2147483647
end
o:addCube(0, 0, 0, 40, 1, 40, 0)
for i = 1, 900 do
  local x, y, z = random() * 16 - 8, 4 + random() * 36, random() * 16 - 8
  local size = 0.4 + random() * 1.2
  if random() < 0.3 then o:addSphere(x, y, z, size / 2, 1 + random() * 3)
  else o:addCube(x, y, z, size, 0.3 + random(), size, random() < 0.05 and 0 or 2) end
end
)";

const char* const few = R"(
o = Stackora(IrrWindow)
o:resetScene()
o:addCube(0, 0, 0, 40, 1, 40, 0)
for i = 0, 199 do o:addCube(i % 10 * 1.5 - 7, 1 + (i - i % 10) / 10 * 1.1, 0, 1, 1, 1, 1) end
)";

SceneBroadphase& sweepOf(IrrlichtWindow& window)
{
    return dynamic_cast<SceneBroadphase&>(*window.world->getBroadphase());
}

// What the broadphase hands on to be tested against a ray.
struct RayRecorder : btBroadphaseRayCallback
{
    RayRecorder(const btVector3& from, const btVector3& to)
    {
        btVector3 direction = to - from;
        direction.normalize();
        for (int axis = 0; axis < 3; ++axis) {
            m_rayDirectionInverse[axis] = direction[axis] == 0 ? BT_LARGE_FLOAT : 1 / direction[axis];
            m_signs[axis] = m_rayDirectionInverse[axis] < 0;
        }
        m_lambda_max = direction.dot(to - from);
    }
    bool process(const btBroadphaseProxy* proxy) override
    {
        met.push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return true;
    }
    std::vector<const btCollisionObject*> met;
};

struct RayCount
{
    int crossed = 0; // bodies whose bounds in the broadphase a ray crosses
    int missed = 0;  // of them, those the broadphase did not hand on
};

// A grid of rays, down and slanting across the heap. A ray test is only as
// good as what the broadphase hands on: every body whose bounds the ray
// crosses. (What more it hands on depends on how its tree grew.)
RayCount raysThroughTheHeap(IrrlichtWindow& window)
{
    RayCount count;
    btBroadphaseInterface& broadphase = *window.world->getBroadphase();
    const btCollisionObjectArray& objects = window.world->getCollisionObjectArray();
    for (int i = 0; i < 15; ++i)
        for (int k = 0; k < 15; ++k) {
            const btVector3 top(float(i) - 7.3f, 45, float(k) - 7.1f);
            for (const btVector3& end : {top - btVector3(0, 50, 0), btVector3(-top.x(), -4, top.z() * 0.5f)}) {
                RayRecorder recorder(top, end);
                broadphase.rayTest(top, end, recorder);
                for (int o = 0; o < objects.size(); ++o) {
                    btVector3 aabbMin, aabbMax, normal;
                    broadphase.getAabb(objects[o]->getBroadphaseHandle(), aabbMin, aabbMax);
                    btScalar along = 1;
                    if (!btRayAabb(top, end, aabbMin, aabbMax, along, normal))
                        continue;
                    ++count.crossed;
                    count.missed += std::find(recorder.met.begin(), recorder.met.end(), objects[o]) == recorder.met.end();
                }
            }
        }
    return count;
}

// The pairs a moving box would bring at each point of a grid through the
// heap, as the window counts them before it makes a body near its bound.
std::vector<int> pairCounts(IrrlichtWindow& window)
{
    std::vector<int> counts;
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 6; ++j)
            for (int k = 0; k < 12; ++k) {
                const btVector3 at(float(i) * 1.4f - 8, float(j) * 1.5f + 0.6f, float(k) * 1.4f - 8);
                const btVector3 half(0.7f, 0.7f, 0.7f);
                counts.push_back(sweepOf(window).pairsWith(at - half, at + half, btBroadphaseProxy::DefaultFilter,
                                                            btBroadphaseProxy::AllFilter));
            }
    return counts;
}

int total(const std::vector<int>& counts)
{
    int sum = 0;
    for (int count : counts)
        sum += count;
    return sum;
}

TEST(RayTestTree, QueriesMeetEveryBodyWhereItIsNow)
{
    for (bool onePass : {true, false}) {
        SCOPED_TRACE(onePass ? "resets in one pass" : "resets body by body");
        IrrlichtWindow lagging(video::EDT_NULL), library(video::EDT_NULL);
        ASSERT_TRUE(lagging.isReady() && library.isReady());
        sweepOf(library).allowRayTreeLag(false);
        for (IrrlichtWindow* window : {&lagging, &library})
            sweepOf(*window).allowOnePass(onePass);

        auto compare = [&](const char* stage) {
            SCOPED_TRACE(stage);
            // Counted first: a ray would bring the tree up to date.
            const auto counts = pairCounts(lagging);
            EXPECT_EQ(counts, pairCounts(library));
            EXPECT_GT(total(counts), 300) << "the boxes asked about must meet the heap";
            const RayCount rays = raysThroughTheHeap(lagging);
            EXPECT_EQ(rays.missed, 0);
            EXPECT_GT(rays.crossed, 700) << "the rays must cross the bodies, not just the floor";
            EXPECT_EQ(raysThroughTheHeap(library).missed, 0);
            EXPECT_EQ(worldSnapshot::difference(worldSnapshot::snapshot(*lagging.world),
                                                worldSnapshot::snapshot(*library.world)),
                      "");
        };
        for (IrrlichtWindow* window : {&lagging, &library}) {
            runScript(*window, heap);
            stepFrames(*window, 60);
        }
        compare("the heap fallen");

        for (IrrlichtWindow* window : {&lagging, &library})
            for (int ball = 0; ball < 4; ++ball) {
                window->shootSphere(btVector3(float(ball), 2, 0), 10.0f, 1.0f);
                stepFrames(*window, 10);
            }
        compare("balls shot into it");

        // The heap is made again while its bodies still lag in the tree:
        // their proxies go, and new ones take their handles.
        for (IrrlichtWindow* window : {&lagging, &library}) {
            stepFrames(*window, 5);
            runScript(*window, heap);
            stepFrames(*window, 45);
        }
        compare("the heap made again");

        // A smaller scene in place of the moving heap: most of its handles
        // stay free. (The broadphase gives a body's bounds only once it has
        // been moved: they are asked after some steps.)
        for (IrrlichtWindow* window : {&lagging, &library}) {
            stepFrames(*window, 5);
            runScript(*window, few);
            stepFrames(*window, 20);
        }
        compare("a few boxes in place of the heap");
    }
}

} // namespace
