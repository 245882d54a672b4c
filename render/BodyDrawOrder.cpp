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

void BodyDrawOrder::collect(scene::ISceneNode& root, const scene::ICameraSceneNode& camera,
                            const core::array<bool>& wasVisible)
{
    list.set_used(0);
    const core::aabbox3df& frustumBox = camera.getViewFrustum()->getBoundingBox();
    u32 index = 0;
    for (scene::ISceneNode* child : root.getChildren()) {
        const bool visible = wasVisible[index++];
        if (child == &camera || !visible)
            continue;
        // drawAll brings every visible node's absolute transformation up to
        // date before it registers nodes; hidden from it, these were not.
        child->updateAbsolutePosition();
        // The engine's box culling, as its scene manager tests a node.
        core::aabbox3df box = child->getBoundingBox();
        child->getAbsoluteTransformation().transformBoxEx(box);
        if (!box.intersectsWithBox(frustumBox))
            continue;
        auto* node = static_cast<scene::IMeshSceneNode*>(child);
        list.push_back(Entry{node, node->getMaterial(0).getTexture(0)});
    }
    // core::array's sort, the engine's heapsort, as its scene manager sorts
    // its solid nodes.
    list.sort();
}
