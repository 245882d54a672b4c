#include "render/BodyDrawOrder.h"

#include <cstring>

using namespace irr;

bool BodyDrawOrder::provenOn(const char* engineVersion)
{
    return engineVersion && std::strcmp(engineVersion, "1.8.5") == 0;
}

bool BodyDrawOrder::drawable(const scene::ISceneNode& node)
{
    const scene::ESCENE_NODE_TYPE type = node.getType();
    if (type != scene::ESNT_CUBE && type != scene::ESNT_SPHERE)
        return false;
    if (!node.getChildren().empty() || !node.getAnimators().empty() || node.isDebugDataVisible() != 0
        || node.getAutomaticCulling() != scene::EAC_BOX || node.getMaterialCount() != 1)
        return false;
    auto& meshNode = static_cast<scene::IMeshSceneNode&>(const_cast<scene::ISceneNode&>(node));
    const scene::IMesh* mesh = meshNode.getMesh();
    if (!mesh || mesh->getMeshBufferCount() != 1)
        return false;
    const scene::IMeshBuffer* buffer = mesh->getMeshBuffer(0);
    if (!buffer || buffer->getVertexType() != video::EVT_STANDARD || buffer->getIndexType() != video::EIT_16BIT)
        return false;
    // The engine draws from client memory a buffer that asks for none of
    // its hardware buffers, or has fewer vertices than the driver's
    // minimum for them (BodyRenderer keeps it at the engine's default).
    const bool clientMemory = (buffer->getHardwareMappingHint_Vertex() == scene::EHM_NEVER
                               && buffer->getHardwareMappingHint_Index() == scene::EHM_NEVER)
                              || buffer->getVertexCount() < minVertexCountForHardwareBuffers;
    if (!clientMemory)
        return false;
    const video::SMaterial& material = meshNode.getMaterial(0);
    if (material.MaterialType != video::EMT_SOLID)
        return false;
    for (u32 layer = 1; layer < video::MATERIAL_MAX_TEXTURES; ++layer)
        if (material.getTexture(layer))
            return false;
    return true;
}

void BodyDrawOrder::clear()
{
    gathered.set_used(0);
}

void BodyDrawOrder::add(scene::IMeshSceneNode& node)
{
    node.updateAbsolutePosition();
    gathered.push_back(Body{&node, node.getAbsoluteTransformation(), node.getBoundingBox(),
                            node.getMaterial(0).getTexture(0), false});
}

void BodyDrawOrder::collect(const scene::ICameraSceneNode& camera)
{
    list.set_used(0);
    const core::aabbox3df& frustumBox = camera.getViewFrustum()->getBoundingBox();
    for (u32 i = 0; i < gathered.size(); ++i) {
        Body& body = gathered[i];
        // The engine's box culling, as its scene manager tests a node.
        core::aabbox3df box = body.box;
        body.world.transformBoxEx(box);
        body.listed = box.intersectsWithBox(frustumBox);
        if (body.listed)
            list.push_back(Entry{body.node, body.texture, i});
    }
    // core::array's sort, the engine's heapsort, as its scene manager sorts
    // its solid nodes: which entries it swaps depends on their keys alone.
    list.sort();
}
