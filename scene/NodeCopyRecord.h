#pragma once

#include <btBulletDynamicsCommon.h>

#include <cstring>

// The node copy's record of the transform it last copied from a body to the
// body's node. A body asleep, at rest or static keeps the very same bytes
// frame after frame, and its node then already shows them: the copy, with
// its three trigonometric functions, can be skipped. Only equal bytes skip
// it, so a node always ends up exactly as a copy would leave it.
//
// The record is the body's motion state, since that is where the library
// looks for a new body's start transform, but it is no btDefaultMotionState:
// the world does not hand it the interpolated transform after each step
// (SceneWorld leaves that out; where it does not, the record ignores it).
// What it gives as the world transform is what the body's node shows: the
// start transform until the first copy, then the transform last copied.
class NodeCopyRecord : public btMotionState
{
public:
    explicit NodeCopyRecord(const btTransform& start) : copied(start) {}

    void getWorldTransform(btTransform& worldTransform) const override { worldTransform = copied; }
    void setWorldTransform(const btTransform&) override {}

    bool nodeShows(const btTransform& transform) const
    {
        return nodeCopied && std::memcmp(&copied, &transform, sizeof transform) == 0;
    }
    void copiedToNode(const btTransform& transform)
    {
        copied = transform;
        nodeCopied = true;
    }
    // The next copy is made whatever the transform (for measuring the copy).
    void forgetCopy() { nodeCopied = false; }

private:
    btTransform copied;
    bool nodeCopied = false;
};
