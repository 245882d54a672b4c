#pragma once

#include <irrlicht.h>

#include <vector>

// Where the pictures of the drawing are taken from, for the tests and the
// benchmark alike.
struct CameraPose
{
    const char* name;
    irr::core::vector3df position, target;
};

// Ten poses for a scene whose floor spans -half to half: the start view,
// inside the heap, looking down, along a wall, at the edge of the world, and
// more.
inline std::vector<CameraPose> posesFor(irr::f32 half)
{
    return {
        {"start view", {20, 20, -30}, {0, 0, 0}},
        {"inside the heap", {0.5f, 3, 0.5f}, {half, 2, half * 0.7f}},
        {"looking down", {1, 80, -6}, {0, 0, 0}},
        {"along a wall", {-half + 2, 4, -half + 2}, {-half + 2, 4, half}},
        {"at the edge of the world", {half * 1.5f, 40, half * 1.5f}, {0, 0, 0}},
        {"from far away", {0, 300, -900}, {0, 0, 0}},
        {"grazing the floor", {-half - 5, 1.2f, 0.3f}, {half, 1.2f, -0.3f}},
        {"below the floor", {3, -6, 2}, {-4, 20, 5}},
        {"close to a box", {2.2f, 2.5f, -2.7f}, {0, 1, 0}},
        {"away from everything", {20, 20, -30}, {60, 40, -90}},
    };
}

// Puts a camera at a pose for the next frame. Its first-person animator
// reads the absolute position, which the scene graph brings up to date only
// after animating: brought up to date here.
inline void placeCamera(irr::scene::ICameraSceneNode& camera, const CameraPose& pose)
{
    camera.setPosition(pose.position);
    camera.setTarget(pose.target);
    camera.updateAbsolutePosition();
}
