#pragma once

#include <irrlicht.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include <cstdint>
#include <string>
#include <vector>

// The physics library's sweep-and-prune broadphase, with additions that
// leave its state exactly as the library's own calls would:
//
// - It can let go of every proxy at once. Taking bodies out one by one moves
//   each one's six edges past all the edges above them and searches the pair
//   cache once per body, so emptying a world that way grows with the square
//   of its size. When every proxy goes, the end state is known beforehand: no
//   pair, only the two sentinels on each axis, and the freed handles on the
//   free list in the order they were freed. releaseAll writes that state in
//   one pass (OnePassRelease.cpp).
//
// - It can insert proxies in a batch. The library sorts each new proxy's six
//   edges down into place one by one, which for a script that builds a big
//   scene grows with the square of its size. While a batch is open,
//   createProxy takes the handle the library would take and fills it in,
//   makes the ray-test proxy, and finds in a spatial grid the proxies whose
//   edges the library's sort would pass with a pair to add or remove. The
//   batch is applied when it is closed, or as soon as anything reads the
//   broadphase: first the pair cache's calls, in the library's order, then
//   the new edges merged into each axis at once. Anything the batch does not
//   recognise goes the library's own way (BroadphaseBatch.cpp, its grid
//   in BatchGrid.h).
//
// - It counts the overlapping pairs a new proxy would bring, so that a body
//   that would take the world past a bound can be refused before it is made,
//   and past the bound it lets no new pair in, however bodies move
//   (PairBound.cpp).
//
// - It leaves out the ray-test tree's update where that update would not
//   change the tree. The library hands every move of a proxy on to the
//   tree, which refits the proxy's leaf only when the new bounds leave the
//   leaf's volume (grown by a margin when it was last fitted); otherwise it
//   only keeps the bounds. For a body at rest or asleep that is every step,
//   and each such update reaches into the tree's scattered nodes. The
//   broadphase keeps a copy of each leaf's volume by handle, tests that case
//   on it, and gives the tree's proxies their last bounds before anything
//   reads them, so the tree, and with it every ray, sweep and box query, is
//   exactly the library's (RayTreeSkip.cpp). Only the tree's list of the
//   proxies moved in its current stage keeps another order, and its count
//   of updates another figure: it reads both only when it searches pairs of
//   its own, which it never does inside the sweep.
//
// All of this runs only where it was proven: on the library version and
// build of ProvenLibrary.h, with the library laid out as its headers say,
// and with one small batch at start-up giving exactly what the library's
// insertion gives (SceneBroadphase.cpp). Anywhere else every call goes the
// library's own way. validate() checks the invariants all of it keeps
// (BroadphaseValidate.cpp).
class SceneBroadphase : public btAxisSweep3
{
public:
    SceneBroadphase(const btVector3& worldMin, const btVector3& worldMax, unsigned short maxHandles);
    ~SceneBroadphase() override;

    // Whether the state the library's constructor left reads back here as
    // expected: releaseAll and the batch write the library's fields
    // directly, so a library built with another layout must not be touched
    // that way.
    bool layoutIsKnown() const { return knownLayout; }
    // Whether the additions run here (see above); when not, the broadphase
    // is the library's.
    bool isProven() const { return proven; }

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

    // From openBatch to closeBatch, new proxies are inserted in a batch.
    // Closing applies what is pending; so does anything that reads the
    // broadphase in between.
    void openBatch();
    void closeBatch();
    void applyBatch();
    // Off, every move goes to the ray-test tree, as in the library's
    // setAabb: for comparison.
    void allowRayTreeSkip(bool allowed) { rayTreeSkipAllowed = allowed; }
    // How many moves the ray-test tree was not handed.
    long long rayTreeSkips() const { return skippedRayTreeMoves; }

    // Off, openBatch opens nothing: the library's insertion, for comparison.
    void allowBatches(bool allowed) { batchesAllowed = allowed; }
    // How many batches were applied, and how many of them went the library's
    // way after all.
    int batchesApplied() const { return applied; }
    int batchesDeclined() const { return declined; }
    // How many batches ended early, their search grown past what the
    // library's sort would have cost, the rest going the library's way.
    int batchesOutgrown() const { return outgrown; }

    // Pairs in the world: the pair cache's and those a pending batch will add.
    int overlappingPairs() const;
    // The pairs a proxy with these bounds and filters would add, counted as
    // the library's insertion would make them.
    int pairsWith(const btVector3& aabbMin, const btVector3& aabbMax, int group, int mask);
    // From now on no sort pass leaves more than `maxPairs` pairs: every pair
    // it makes while it runs goes in, and the newest it made are taken out
    // again as far as it went past the bound.
    void limitPairs(int maxPairs);
    // How many pairs passes have lost to the bound so far.
    int pairsCut() const;

    btBroadphaseProxy* createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType, void* userPtr,
                                   int collisionFilterGroup, int collisionFilterMask,
                                   btDispatcher* dispatcher) override;
    void destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
    void setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                 btDispatcher* dispatcher) override;
    void getAabb(btBroadphaseProxy* proxy, btVector3& aabbMin, btVector3& aabbMax) const override;
    void calculateOverlappingPairs(btDispatcher* dispatcher) override;
    void rayTest(const btVector3& rayFrom, const btVector3& rayTo, btBroadphaseRayCallback& rayCallback,
                 const btVector3& aabbMin = btVector3(0, 0, 0), const btVector3& aabbMax = btVector3(0, 0, 0)) override;
    void aabbTest(const btVector3& aabbMin, const btVector3& aabbMax, btBroadphaseAabbCallback& callback) override;
    void resetPool(btDispatcher* dispatcher) override;
    btOverlappingPairCache* getOverlappingPairCache() override;
    const btOverlappingPairCache* getOverlappingPairCache() const override;

    // The library's readers that are not virtual, applying a pending batch
    // first when called here.
    Handle* getHandle(unsigned short index);

    // "" when the sweep's, the batch's and the grid's invariants hold, else
    // the first that does not. With `pairsMatchOverlaps`, also that every
    // overlap whose filters meet is a pair: true unless the bound on pairs
    // has cut some. For tests: it walks the whole state.
    std::string validate(bool pairsMatchOverlaps);
    // On, every batch is validated before and after it is applied, and the
    // first fault found kept: for tests, which read it with batchFault().
    void validateEachBatch(bool on) { validating = on; }
    const std::string& batchFault() const { return firstFault; }

    // Read access to the sweep's state, for checks from outside.
    const Edge* edges(int axis);
    unsigned short firstFreeHandle() const { return m_firstFreeHandle; }
    unsigned short handleSlots() const { return m_maxHandles; }

protected:
    bool checkLayout(const btVector3& worldMin, const btVector3& worldMax, unsigned short maxHandles) const;
    bool holdsExactly(const btCollisionObjectArray& objects) const;

private:
    // Quantized bounds, as the library's edges hold them: a min even, a max odd.
    struct Bounds
    {
        unsigned short min[3], max[3];
    };
    struct Pending
    {
        unsigned short handle;
        Bounds at;
        btVector3 aabbMin, aabbMax; // for the library's own insertion
        int addsEnd, removesEnd;    // its calls in `replay`, after the previous one's
    };
    class Grid;
    class PairBound;
    class SortPass;

    struct Scratch
    {
    };
    // A broadphase for the start-up comparison: proven or not on the
    // library and the layout alone.
    SceneBroadphase(const btVector3& worldMin, const btVector3& worldMax, unsigned short maxHandles, Scratch);
    static bool batchMatchesLibrary();
    void payRayTree();
    void forgetRayLeaf(unsigned short handle);
    void forgetRayLeaves();
    bool batchIsSound() const;
    void declineBatch();
    void replayPairs();
    void mergeEdges();
    void dropBatch();
    void noteFault(const char* when, const std::string& fault);
    Grid& grid();
    Bounds boundsOf(unsigned short handle) const;
    void quantizeBounds(const btVector3& aabbMin, const btVector3& aabbMax, Bounds& at) const;
    std::size_t sortWork(const Bounds& at) const;
    int pairsByScan(const Bounds& at, int group, int mask) const;
    int pairsNear(const btVector3& aabbMin, const btVector3& aabbMax, const Bounds& at, int group, int mask) const;

    bool knownLayout = false;
    bool proven = false;
    bool onePassAllowed = true;
    bool batchesAllowed = true;
    bool batchOpen = false;
    int releases = 0;
    int applied = 0;
    int declined = 0;
    int outgrown = 0;
    bool validating = false;
    std::string firstFault;

    // A proxy the new one's sort meets, where on the axis it meets it.
    struct Met
    {
        std::uint64_t key;
        unsigned short handle;
    };

    std::vector<Pending> pending;
    std::vector<Met> adds, removes;
    std::vector<unsigned short> replay; // handles met by each pending one's sort, adds then removes
    int pendingPairs = 0;
    // The edges the library's sorts would have passed: before the grid is
    // filled, and for the proxies in the batch.
    std::size_t sortWorkBeforeGrid = 0, libraryWork = 0;
    bool searchOutgrewSort = false; // the rest of the batch goes the library's way
    btDispatcher* batchDispatcher = nullptr;
    Grid* candidates = nullptr; // filled for a batch, from the handles in place when it opened
    bool gridFilled = false;
    PairBound* pairBound = nullptr;
    std::vector<Edge> merged;

    bool rayTreeSkipAllowed = true;
    long long skippedRayTreeMoves = 0;
    // By handle: the volume of the proxy's leaf in the ray-test tree, valid
    // while the tree holds that proxy as it was left here.
    btAlignedObjectArray<btDbvtAabbMm> rayLeaves;
    std::vector<const btBroadphaseProxy*> rayLeafOf;
    // The handles whose ray-test proxy has yet to be given its last bounds.
    std::vector<bool> owesRayTree;
    std::vector<unsigned short> owingRayTree;
};

// Takes every listed body out of the world, leaving the world as
// removeRigidBody on each, oldest first, would: in one pass when the world's
// broadphase is a SceneBroadphase and the list holds exactly the world's
// objects in the order they were added, else one by one. When that leaves
// the world empty, the broadphase's handle pool is then laid out as new, so
// that the next bodies get the handles a fresh world gives.
void removeAllBodies(btDiscreteDynamicsWorld& world, const irr::core::list<btRigidBody*>& bodies);

// Opens a batch on the world's broadphase for as long as it lives, when that
// is a SceneBroadphase: a script's run, however it ends.
class InsertionBatch
{
public:
    explicit InsertionBatch(btDiscreteDynamicsWorld* world);
    ~InsertionBatch();
    InsertionBatch(const InsertionBatch&) = delete;
    InsertionBatch& operator=(const InsertionBatch&) = delete;

private:
    SceneBroadphase* sweep = nullptr;
};
