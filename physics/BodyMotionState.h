#pragma once

#include <btBulletDynamicsCommon.h>

#include <cstring>

// A body's motion state, which also keeps the transform last copied to the
// body's node. A body asleep, at rest or static keeps the very same bytes
// frame after frame, and its node then already shows them: the copy, with
// its three trigonometric functions, can be skipped. Only equal bytes skip
// it, so a node always ends up exactly as a copy would leave it.
class BodyMotionState : public btDefaultMotionState
{
public:
    using btDefaultMotionState::btDefaultMotionState;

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
