#pragma once

#include <irrlicht.h>
#include <btBulletDynamicsCommon.h>

// The physics library's sweep-and-prune broadphase, which can also let go of
// every proxy at once. Taking bodies out one by one moves each one's six
// edges past all the edges above them and searches the pair cache once per
// body, so emptying a world that way grows with the square of its size. When
// every proxy goes, the end state is known beforehand: no pair, only the two
// sentinels on each axis, and the freed handles on the free list in the
// order they were freed. releaseAll writes that state in one pass.
class SceneBroadphase : public btAxisSweep3
{
public:
    SceneBroadphase(const btVector3& worldMin, const btVector3& worldMax, unsigned short maxHandles);

    // Whether the state the library's constructor left reads back here as
    // expected: releaseAll writes the library's fields directly, so a
    // library built with another layout must not be touched that way.
    bool layoutIsKnown() const { return knownLayout; }

    // Lets go of the proxies of `objects`, in their order, leaving exactly
    // what destroyProxy on each of them in that order would (after the
    // world's cleanProxyFromPairs): the same free list, edges and pair
    // cache. Only when they hold every handle in use and the pair cache
    // removes pairs at once; else it changes nothing and returns false, and
    // the caller takes the bodies out one by one.
    bool releaseAll(const btCollisionObjectArray& objects, btDispatcher* dispatcher);

    // Off, releaseAll always declines: the one-by-one path, for comparison.
    void allowOnePass(bool allowed) { onePassAllowed = allowed; }
    // How many times releaseAll has done its work.
    int onePassReleases() const { return releases; }

    // Read access to the sweep's state, for checks from outside.
    const Edge* edges(int axis) const { return m_pEdges[axis]; }
    unsigned short firstFreeHandle() const { return m_firstFreeHandle; }
    unsigned short handleSlots() const { return m_maxHandles; }

protected:
    bool checkLayout(const btVector3& worldMin, const btVector3& worldMax, unsigned short maxHandles) const;
    bool holdsExactly(const btCollisionObjectArray& objects) const;

private:
    bool knownLayout = false;
    bool onePassAllowed = true;
    int releases = 0;
};

// Takes every listed body out of the world, leaving the world as
// removeRigidBody on each, oldest first, would: in one pass when the world's
// broadphase is a SceneBroadphase and the list holds exactly the world's
// objects in the order they were added, else one by one. When that leaves
// the world empty, the broadphase's handle pool is then laid out as new, so
// that the next bodies get the handles a fresh world gives.
void removeAllBodies(btDiscreteDynamicsWorld& world, const irr::core::list<btRigidBody*>& bodies);
