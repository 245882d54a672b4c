#pragma once

#include <btBulletDynamicsCommon.h>

#include "physics/ProvenLibrary.h"
#include "physics/WakeTouching.h"

// The physics library's world, which can also forget the time that frames
// have handed it but that it has not stepped yet (less than one fixed step).
// A fresh world starts with none; a scene reset clears it too, so that the
// substeps of a rebuilt scene fall on the same frames as after a start.
class SceneWorld : public btDiscreteDynamicsWorld
{
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

    btScalar unsteppedTime() const { return m_localTime; }
    void forgetUnsteppedTime() { m_localTime = 0; }

    // After every step the library interpolates a transform for each moving
    // body and hands it to the body's motion state. Nothing here reads it:
    // nodes are copied from the bodies' own transforms, the node copy's
    // record (the bodies' motion state) ignores it, and only a kinematic
    // body, which the program never makes, is moved by its motion state. So
    // the world skips that work unless asked to keep the motion states.
    void synchronizeMotionStates() override
    {
        if (keepsMotionStates || !proven)
            btDiscreteDynamicsWorld::synchronizeMotionStates();
    }
    bool keepsMotionStates = false;

    // Before each substep the library predicts where every moving body will
    // be, but reads the prediction only for a body with a motion threshold
    // for continuous collision, which no body here has. Without one, all
    // that is left of its work is each body's hit fraction set to 1.
    void createPredictiveContacts(btScalar timeStep) override
    {
        if (!proven) {
            btDiscreteDynamicsWorld::createPredictiveContacts(timeStep);
            return;
        }
        releasePredictiveContacts();
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
            btRigidBody* body = m_nonStaticRigidBodies[i];
            if (predictsAlways || body->getCcdSquareMotionThreshold() != 0) {
                btDiscreteDynamicsWorld::createPredictiveContacts(timeStep);
                return;
            }
            body->setHitFraction(1);
        }
    }
    bool predictsAlways = false;

    // What rests on a static body changed by hand, or lies where it was
    // turned to, is woken before the next step: in one pass over the
    // manifolds for all the bodies changed till then (a script may change
    // thousands), and one look in the broadphase for each, once the bodies
    // made meanwhile are in it.
    void wakeWhatTouchesBeforeNextStep(const btCollisionObject& staticBody) { changedStatics.insert(&staticBody); }
    // The bodies are about to be destroyed: a reset leaves nothing to wake.
    void forgetChangedBodies() { changedStatics.clear(); }

    int stepSimulation(btScalar timeStep, int maxSubSteps = 1,
                       btScalar fixedTimeStep = btScalar(1.) / btScalar(60.)) override
    {
        if (!changedStatics.empty()) {
            wakeBodiesTouching(*getDispatcher(), changedStatics);
            for (const btCollisionObject* changed : changedStatics)
                wakeBodiesOverlapping(*getBroadphase(), *changed);
            changedStatics.clear();
        }
        return btDiscreteDynamicsWorld::stepSimulation(timeStep, maxSubSteps, fixedTimeStep);
    }

    // Whether both run here; when not, the world is the library's.
    bool isProven() const { return proven; }

private:
    // Both run only on the library they were proven on (ProvenLibrary.h).
    const bool proven = physicsLibraryIsProven();
    std::unordered_set<const btCollisionObject*> changedStatics;
};
