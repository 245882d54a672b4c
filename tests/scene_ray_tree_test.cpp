// The broadphase leaves out the ray-test tree's update where the library's
// update would leave the tree as it is. Rays, sweeps and box queries must
// then answer exactly as through the library's own broadphase, hit for hit
// and in the same order, and the physics must not change at all.

#include <gtest/gtest.h>

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/Limits.h"
#include "physics/SceneBroadphase.h"
#include "physics/SceneWorld.h"
#include "physics/StateBytes.h"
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

TEST(RayTestTree, TheWindowsQueriesMeetEveryBodyAsWithoutTheSkip)
{
    for (bool onePass : {true, false}) {
        SCOPED_TRACE(onePass ? "resets in one pass" : "resets body by body");
        IrrlichtWindow skipping(video::EDT_NULL), library(video::EDT_NULL);
        ASSERT_TRUE(skipping.isReady() && library.isReady());
        sweepOf(library).allowRayTreeSkip(false);
        for (IrrlichtWindow* window : {&skipping, &library})
            sweepOf(*window).allowOnePass(onePass);

        auto compare = [&](const char* stage) {
            SCOPED_TRACE(stage);
            const auto counts = pairCounts(skipping);
            EXPECT_EQ(counts, pairCounts(library));
            EXPECT_GT(total(counts), 300) << "the boxes asked about must meet the heap";
            const RayCount rays = raysThroughTheHeap(skipping);
            EXPECT_EQ(rays.missed, 0);
            EXPECT_GT(rays.crossed, 700) << "the rays must cross the bodies, not just the floor";
            EXPECT_EQ(raysThroughTheHeap(library).missed, 0);
            EXPECT_EQ(worldSnapshot::difference(worldSnapshot::snapshot(*skipping.world),
                                                worldSnapshot::snapshot(*library.world)),
                      "");
        };
        for (IrrlichtWindow* window : {&skipping, &library}) {
            runScript(*window, heap);
            stepFrames(*window, 60);
        }
        compare("the heap fallen");

        for (IrrlichtWindow* window : {&skipping, &library})
            for (int ball = 0; ball < 4; ++ball) {
                window->shootSphere(btVector3(float(ball), 2, 0), 10.0f, 1.0f);
                stepFrames(*window, 10);
            }
        compare("balls shot into it");

        // The heap is made again while it moves: its proxies go, and new
        // ones take their handles.
        for (IrrlichtWindow* window : {&skipping, &library}) {
            stepFrames(*window, 5);
            runScript(*window, heap);
            stepFrames(*window, 45);
        }
        compare("the heap made again");

        // A smaller scene in place of the moving heap: most of its handles
        // stay free. (The broadphase gives a body's bounds only once it has
        // been moved: they are asked after some steps.)
        for (IrrlichtWindow* window : {&skipping, &library}) {
            stepFrames(*window, 5);
            runScript(*window, few);
            stepFrames(*window, 20);
        }
        compare("a few boxes in place of the heap");
        EXPECT_TRUE(sweepOf(skipping).isProven());
        EXPECT_GT(sweepOf(skipping).rayTreeSkips(), 0);
        EXPECT_EQ(sweepOf(library).rayTreeSkips(), 0);
    }
}

// ---------------------------------------------------------------------------
// Against the library's own broadphase: two worlds built alike, one on the
// program's broadphase (its bodies put in by batches, its ray-test tree
// spared the moves that would not change it) and one on the library's
// btAxisSweep3, go through the same seeded run of a falling heap, moves,
// teleports, new bodies and removals, and answer the same queries.

using stateBytes::put;

struct BareWorld
{
    explicit BareWorld(bool programs)
    {
        const btVector3 half(worldHalfExtent, worldHalfExtent, worldHalfExtent);
        if (programs) {
            sweep = new SceneBroadphase(-half, half, maxBodies);
            sweep->limitPairs(maxOverlappingPairs);
            broadphase.reset(sweep);
        } else {
            broadphase.reset(new btAxisSweep3(-half, half, maxBodies, nullptr, false));
        }
        if (programs)
            world.reset(new SceneWorld(&dispatcher, broadphase.get(), &solver, &configuration));
        else
            world.reset(new btDiscreteDynamicsWorld(&dispatcher, broadphase.get(), &solver, &configuration));
    }
    ~BareWorld()
    {
        for (int i = world->getNumCollisionObjects() - 1; i >= 0; --i)
            remove(i);
        world.reset();
    }

    void add(const btVector3& at, int shape, float size, float mass)
    {
        std::unique_ptr<btCollisionShape> made;
        if (shape == 0)
            made.reset(new btBoxShape(btVector3(size, size * 0.6f, size * 0.8f)));
        else
            made.reset(new btSphereShape(size));
        btVector3 inertia(0, 0, 0);
        made->calculateLocalInertia(mass, inertia);
        btTransform start;
        start.setIdentity();
        start.setOrigin(at);
        auto* state = new btDefaultMotionState(start);
        auto* body = new btRigidBody(mass, state, made.release(), inertia);
        body->setFriction(0.8f);
        body->setDamping(0.1f, 0.5f);
        world->addRigidBody(body);
    }
    void remove(int index)
    {
        btRigidBody* body = btRigidBody::upcast(world->getCollisionObjectArray()[index]);
        world->removeRigidBody(body);
        delete body->getMotionState();
        delete body->getCollisionShape();
        delete body;
    }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btSequentialImpulseConstraintSolver solver;
    std::unique_ptr<btBroadphaseInterface> broadphase;
    SceneBroadphase* sweep = nullptr;
    std::unique_ptr<btDiscreteDynamicsWorld> world;
};

struct Contacts : btCollisionWorld::ContactResultCallback
{
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int partA, int indexA,
                             const btCollisionObjectWrapper* b, int partB, int indexB) override
    {
        put(out, a->getCollisionObject()->getWorldArrayIndex());
        put(out, b->getCollisionObject()->getWorldArrayIndex());
        put(out, partA + 7 * indexA + 49 * partB + 343 * indexB);
        put(out, point.m_localPointA);
        put(out, point.m_localPointB);
        put(out, point.m_positionWorldOnB);
        put(out, point.m_normalWorldOnB);
        put(out, point.m_distance1);
        return 0;
    }
    std::string out;
};

struct Boxed : btBroadphaseAabbCallback
{
    bool process(const btBroadphaseProxy* proxy) override
    {
        put(out, static_cast<const btCollisionObject*>(proxy->m_clientObject)->getWorldArrayIndex());
        return true;
    }
    std::string out;
};

void putTree(std::string& out, const btDbvtNode* node)
{
    if (!node) {
        put(out, '-');
        return;
    }
    put(out, node->volume.Mins());
    put(out, node->volume.Maxs());
    if (node->isleaf()) {
        const auto* proxy = static_cast<const btBroadphaseProxy*>(node->data);
        put(out, static_cast<const btCollisionObject*>(proxy->m_clientObject)->getWorldArrayIndex());
        put(out, proxy->m_aabbMin);
        put(out, proxy->m_aabbMax);
        return;
    }
    putTree(out, node->childs[0]);
    putTree(out, node->childs[1]);
}

// The ray-test tree of a sweep, node by node.
struct TreeOf : btAxisSweep3
{
    static std::string of(btBroadphaseInterface& broadphase)
    {
        auto& sweep = static_cast<btAxisSweep3&>(broadphase);
        const btDbvtBroadphase& tree = *(sweep.*(&TreeOf::m_raycastAccelerator));
        std::string out;
        putTree(out, tree.m_sets[0].m_root);
        putTree(out, tree.m_sets[1].m_root);
        return out;
    }
};

// Every hit of a convex sweep, as the world hands them on.
struct Swept : btCollisionWorld::ConvexResultCallback
{
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
    {
        put(out, result.m_hitCollisionObject->getWorldArrayIndex());
        put(out, result.m_hitFraction);
        put(out, result.m_hitNormalLocal);
        put(out, result.m_hitPointLocal);
        put(out, normalInWorldSpace);
        return m_closestHitFraction; // all hits: the sweep is not shortened
    }
    std::string out;
};

// What the queries answer, in their order: all hits of rays and of convex
// sweeps, the contacts of some bodies, the proxies in some boxes; and the
// tree itself.
struct Answers
{
    std::string rays, sweeps, contacts, boxes, tree;
};

Answers ask(btDiscreteDynamicsWorld& world, std::mt19937 random)
{
    Answers answers;
    std::uniform_real_distribution<float> across(-10, 10), up(-2, 30);
    for (int i = 0; i < 16; ++i) {
        const btVector3 from(across(random), 45, across(random));
        const btVector3 to = i % 4 == 0 ? btVector3(across(random), up(random), across(random))
                                        : btVector3(across(random), -3, across(random));
        btCollisionWorld::AllHitsRayResultCallback hits(from, to);
        world.rayTest(from, to, hits);
        put(answers.rays, hits.m_collisionObjects.size());
        for (int h = 0; h < hits.m_collisionObjects.size(); ++h) {
            put(answers.rays, hits.m_collisionObjects[h]->getWorldArrayIndex());
            put(answers.rays, hits.m_hitFractions[h]);
            put(answers.rays, hits.m_hitPointWorld[h]);
            put(answers.rays, hits.m_hitNormalWorld[h]);
        }
    }
    const btSphereShape ball(0.4f);
    const btBoxShape box(btVector3(0.5f, 0.3f, 0.7f));
    for (int i = 0; i < 8; ++i) {
        btTransform from, to;
        from.setIdentity();
        to.setIdentity();
        from.setOrigin(btVector3(across(random), 45, across(random)));
        to.setOrigin(btVector3(across(random), i % 2 ? up(random) : -3.0f, across(random)));
        to.setRotation(btQuaternion(btVector3(0, 1, 0), 0.3f * float(i)));
        Swept swept;
        world.convexSweepTest(i % 2 ? static_cast<const btConvexShape*>(&box) : &ball, from, to, swept);
        answers.sweeps += swept.out;
        put(answers.sweeps, '|');
    }
    const int count = world.getNumCollisionObjects();
    for (int i = 0; i < 10 && count > 0; ++i) {
        Contacts contacts;
        world.contactTest(world.getCollisionObjectArray()[int(random() % unsigned(count))], contacts);
        answers.contacts += contacts.out;
        put(answers.contacts, '|');
    }
    for (int i = 0; i < 10; ++i) {
        const btVector3 at(across(random), up(random), across(random));
        const btVector3 half(0.2f + float(i), 0.5f, 0.3f + float(i) * 0.5f);
        Boxed boxed;
        world.getBroadphase()->aabbTest(at - half, at + half, boxed);
        answers.boxes += boxed.out;
        put(answers.boxes, '|');
    }
    answers.tree = TreeOf::of(*world.getBroadphase());
    return answers;
}

std::string motionOf(btDiscreteDynamicsWorld& world)
{
    std::string out;
    const btCollisionObjectArray& objects = world.getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) {
        const btTransform& transform = objects[i]->getWorldTransform();
        for (int row = 0; row < 3; ++row)
            put(out, transform.getBasis()[row]);
        put(out, transform.getOrigin());
        put(out, objects[i]->getActivationState());
    }
    return out;
}

TEST(RayTestTree, QueriesAnswerAsThroughTheLibrarysOwnBroadphase)
{
    for (unsigned seed : {20261230u, 7u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        BareWorld program(true), library(false);
        ASSERT_TRUE(program.sweep->isProven());
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(0, 1);
        auto both = [&](auto action) {
            program.sweep->openBatch();
            action(program);
            program.sweep->closeBatch();
            action(library);
        };
        // A floor, a few ledges, and a heap dropped from up to 40 units.
        auto drop = [&](int bodies) {
            std::vector<float> values;
            for (int i = 0; i < 6 * bodies; ++i)
                values.push_back(unit(random));
            both([&](BareWorld& bare) {
                for (int i = 0; i < bodies; ++i) {
                    const float* v = &values[std::size_t(6 * i)];
                    const btVector3 at(v[0] * 16 - 8, 3 + v[1] * 37, v[2] * 16 - 8);
                    bare.add(at, v[3] < 0.3f, 0.2f + v[4] * 0.6f, v[5] < 0.05f ? 0.0f : 1 + v[5] * 3);
                }
            });
        };
        both([](BareWorld& bare) {
            bare.add(btVector3(0, -0.5f, 0), 0, 20, 0);
            for (int i = 0; i < 4; ++i)
                bare.add(btVector3(float(i) * 4 - 6, 6 + float(i) * 3, 2), 0, 1.5f, 0);
        });
        drop(500);

        int queries = 0;
        for (int frame = 0; frame < 200; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            const float event = unit(random);
            const int count = library.world->getNumCollisionObjects();
            const int chosen = 5 + int(random() % unsigned(count - 5));
            const btVector3 offset(unit(random) * 2 - 1, unit(random) * 2 - 1, unit(random) * 2 - 1);
            if (event < 0.15f) { // nudged, or flung far off
                const float reach = event < 0.05f ? 300.0f : 0.3f;
                both([&](BareWorld& bare) {
                    btCollisionObject* object = bare.world->getCollisionObjectArray()[chosen];
                    btTransform moved = object->getWorldTransform();
                    moved.setOrigin(moved.getOrigin() + offset * reach);
                    object->setWorldTransform(moved);
                    object->activate(true);
                });
            } else if (event < 0.2f) {
                drop(1 + int(random() % 20u));
            } else if (event < 0.25f && count > 300) {
                both([&](BareWorld& bare) { bare.remove(chosen); });
            }
            program.world->stepSimulation(1.0f / 60, 1, 1.0f / 60);
            library.world->stepSimulation(1.0f / 60, 1, 1.0f / 60);
            if (frame % 5 != 4)
                continue;
            const std::mt19937 asking(random());
            const Answers programs = ask(*program.world, asking), librarys = ask(*library.world, asking);
            ++queries;
            ASSERT_EQ(programs.rays, librarys.rays) << "all hits of the rays";
            ASSERT_EQ(programs.sweeps, librarys.sweeps) << "all hits of the convex sweeps";
            ASSERT_EQ(programs.contacts, librarys.contacts) << "contacts";
            ASSERT_EQ(programs.boxes, librarys.boxes) << "proxies in boxes";
            ASSERT_EQ(programs.tree, librarys.tree) << "the ray-test tree";
            ASSERT_EQ(motionOf(*program.world), motionOf(*library.world)) << "motion";
            ASSERT_GT(programs.rays.size(), 16 * sizeof(int)) << "rays hit something";
            ASSERT_GT(programs.sweeps.size(), 8 * sizeof(char)) << "sweeps hit something";
        }
        EXPECT_EQ(queries, 40);
        // Most moves leave the tree alone: the skip was taken.
        EXPECT_GT(program.sweep->rayTreeSkips(), 200 * 250);
        std::printf("seed %u: %lld moves left out of the ray-test tree\n", seed, program.sweep->rayTreeSkips());
    }
}

} // namespace
