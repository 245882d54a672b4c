#pragma once

#include <irrlicht.h>

// The order in which the engine's drawAll draws the bodies' nodes, found
// without drawing them: the scene root's children in scene-graph order,
// those the engine would register as solid and not cull by its box test,
// then sorted by the texture of their first material with the engine's own
// sort. That sort is not stable, so boxes that share a texture land in an
// order that depends on which others are in the list; where two of them tie
// in the depth buffer the order decides the pixel. So the list holds what
// the engine's list holds, off-screen nodes included, and only then may a
// caller skip some of them.
//
// Proven, pixel for pixel against drawAll, on Irrlicht 1.8.5 only: on any
// other version `provenOn` says no and the engine draws.
class BodyDrawOrder
{
public:
    // A body node as the frame found it, gathered while the scene graph is
    // walked anyway, so that what follows reads one array instead of the
    // nodes scattered over the heap.
    struct Body
    {
        irr::scene::IMeshSceneNode* node;
        irr::core::matrix4 world; // the node's absolute transformation
        irr::core::aabbox3df box; // its bounding box in its own coordinates
        void* texture;            // the key of the engine's sort: layer 0 of material 0
        bool listed;              // in the list the engine would draw
    };
    struct Entry
    {
        irr::scene::IMeshSceneNode* node;
        void* texture;
        irr::u32 body; // its place among the gathered bodies
        bool operator<(const Entry& other) const { return texture < other.texture; }
    };

    static bool provenOn(const char* engineVersion);

    // The engine's default least number of vertices for which its OpenGL
    // driver puts a mesh buffer into hardware buffers.
    static constexpr irr::u32 minVertexCountForHardwareBuffers = 500;

    // Whether this node is one the program can draw in the engine's place:
    // a cube or sphere node with one mesh buffer of standard vertices and
    // 16-bit indices drawn from client memory, one opaque solid material with
    // no texture beyond layer 0, the engine's box culling, no children, no
    // animators and no debug drawing. Anything else, and the engine draws
    // the whole frame.
    static bool drawable(const irr::scene::ISceneNode& node);

    // Starts a frame with no body gathered.
    void clear();
    // Gathers a visible drawable node, in scene-graph order, brought up to
    // date as drawAll brings every visible node before it registers them:
    // drawAll, with the bodies hidden from it, changes none of this.
    void add(irr::scene::IMeshSceneNode& node);

    // Fills the list, after drawAll has placed the camera, from the
    // gathered bodies.
    void collect(const irr::scene::ICameraSceneNode& camera);

    const irr::core::array<Body>& bodies() const { return gathered; }
    const irr::core::array<Entry>& entries() const { return list; }

private:
    irr::core::array<Body> gathered;
    irr::core::array<Entry> list;
};
