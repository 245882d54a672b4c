#pragma once

#include <irrlicht.h>
#include <btBulletDynamicsCommon.h>

#include <string>
#include <vector>

class IrrlichtWindow;

// One body of a benchmark scene, as the script creates it.
struct SceneBody
{
    bool sphere = false;
    btVector3 position{0, 0, 0};
    irr::core::vector3df size{1, 1, 1}; // boxes: edge lengths
    irr::f32 radius = 1.0f;             // balls
    irr::f32 mass = 0.0f;
    const char* texture = "";
};

// A scene of `bodies` bodies: the Lua text that builds it (starting with a
// scene reset, like the built-in script) and the same bodies, in creation
// order, for the callers that build it without Lua.
struct Scene
{
    int bodies = 0;
    std::string script;         // reset, then creation
    std::string creationScript; // the same text without the reset
    std::vector<SceneBody> bodyList;
};

// 81 bodies: the built-in script itself. Any other count: a floor, four walls
// and a grid of columns of nine boxes with a ball on top.
Scene makeScene(int bodies);

// A floor and `bodies` - 1 crates stacked in layers of 20 by 20 with a gap
// between them, which fall onto each other and settle into a heap.
Scene makeHeapScene(int bodies);

// Empty when the window's bodies are exactly the scene's, else what differs.
std::string compareWithScene(IrrlichtWindow& window, const Scene& scene);
