#include "render/BodyRenderer.h"

#include <GL/gl.h>

#include <cstring>

#include "render/ClipVolume.h"

using namespace irr;

namespace {

// Whether a space-separated list of OpenGL extensions names this one.
bool hasExtension(const char* extensions, const char* name)
{
    if (!extensions)
        return false;
    const std::size_t length = std::strlen(name);
    for (const char* at = std::strstr(extensions, name); at; at = std::strstr(at + 1, name)) {
        const bool starts = at == extensions || at[-1] == ' ';
        const bool ends = at[length] == ' ' || at[length] == '\0';
        if (starts && ends)
            return true;
    }
    return false;
}

// The client arrays the engine enables for a mesh buffer of standard
// vertices, in its order; it disables them again after every draw.
void enableVertexArrays()
{
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
}

void disableVertexArrays()
{
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// One body of a run whose render states the engine has set: its model-view
// matrix as the engine forms it (the view loaded, the world multiplied on),
// its arrays as the engine points at them, and the engine's draw call.
void drawDirectly(const core::matrix4& view, scene::IMeshSceneNode& node)
{
    glLoadMatrixf(view.pointer());
    glMultMatrixf(node.getAbsoluteTransformation().pointer());
    const scene::IMeshBuffer* buffer = node.getMesh()->getMeshBuffer(0);
    const auto* vertices = static_cast<const video::S3DVertex*>(buffer->getVertices());
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(video::S3DVertex), &vertices[0].Color);
    glNormalPointer(GL_FLOAT, sizeof(video::S3DVertex), &vertices[0].Normal);
    glTexCoordPointer(2, GL_FLOAT, sizeof(video::S3DVertex), &vertices[0].TCoords);
    glVertexPointer(3, GL_FLOAT, sizeof(video::S3DVertex), &vertices[0].Pos);
    const GLsizei indices = GLsizei(buffer->getIndexCount() / 3 * 3);
    glDrawElements(GL_TRIANGLES, indices, GL_UNSIGNED_SHORT, buffer->getIndices());
}

bool sameMatrix(const f32 a[16], const core::matrix4& b)
{
    return std::memcmp(a, b.pointer(), 16 * sizeof(f32)) == 0;
}

} // namespace

bool BodyRenderer::directDrawingWorks()
{
    // The engine hands OpenGL the vertex colours as they lie, in BGRA
    // order, where the driver takes that order; elsewhere it converts them,
    // and the engine draws every body.
    if (directSupport < 0) {
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        directSupport = hasExtension(extensions, "GL_ARB_vertex_array_bgra")
                        || hasExtension(extensions, "GL_EXT_vertex_array_bgra");
    }
    return directSupport == 1;
}

void BodyRenderer::drawScene(IrrlichtDevice& device, scene::ISceneManager& sceneManager, video::IVideoDriver& driver)
{
    counts = Counts();
    scene::ISceneNode* root = sceneManager.getRootSceneNode();
    const scene::ICameraSceneNode* camera = sceneManager.getActiveCamera();
    if (!programDrawing || !camera || !root || driver.getDriverType() != video::EDT_OPENGL
        || !BodyDrawOrder::provenOn(device.getVersion()) || !hideBodies(*root, camera)) {
        sceneManager.drawAll();
        return;
    }
    // The program never changes it; held here so that the engine surely
    // draws the bodies' meshes from client memory, as the program does.
    driver.setMinHardwareBufferVertexCount(BodyDrawOrder::minVertexCountForHardwareBuffers);
    sceneManager.drawAll();
    showBodies(*root);
    counts.byProgram = true;
    order.collect(*root, *camera, wasVisible);
    drawBodies(driver);
}

bool BodyRenderer::hideBodies(scene::ISceneNode& root, const scene::ICameraSceneNode* camera)
{
    // The engine's material renderers for a solid material and its
    // override material take no part in this; anything else, and drawAll
    // draws as ever.
    wasVisible.set_used(0);
    for (scene::ISceneNode* child : root.getChildren()) {
        const bool visible = child->isVisible();
        wasVisible.push_back(visible);
        if (child == camera ? !child->getChildren().empty() : !BodyDrawOrder::drawable(*child)) {
            showBodies(root);
            return false;
        }
        if (child != camera && visible)
            child->setVisible(false);
    }
    return true;
}

void BodyRenderer::showBodies(scene::ISceneNode& root)
{
    u32 index = 0;
    for (scene::ISceneNode* child : root.getChildren()) {
        if (index >= wasVisible.size())
            break;
        if (wasVisible[index++])
            child->setVisible(true);
    }
}

void BodyRenderer::drawBodies(video::IVideoDriver& driver)
{
    const core::array<BodyDrawOrder::Entry>& entries = order.entries();
    if (entries.empty())
        return;
    const bool direct = directDrawing && directDrawingWorks();
    const core::matrix4 view = driver.getTransform(video::ETS_VIEW);

    video::SMaterial runMaterial;
    bool inRun = false;      // the engine has set the states of runMaterial
    bool arraysOn = false;   // the client arrays are enabled for direct draws
    bool haveVolume = false; // the clip volume is known
    bool volumeRead = !offscreenSkipping;
    f32 projection[16];
    ClipVolume volume(core::IdentityMatrix.pointer(), core::IdentityMatrix.pointer());
    scene::IMeshSceneNode* last = nullptr;

    for (u32 i = 0; i < entries.size(); ++i) {
        scene::IMeshSceneNode& node = *entries[i].node;
        if (haveVolume && volume.excludes(node.getBoundingBox(), node.getAbsoluteTransformation())) {
            ++counts.offscreen;
            continue;
        }
        const video::SMaterial& material = node.getMaterial(0);
        if (direct && inRun && material == runMaterial) {
            if (!arraysOn) {
                glMatrixMode(GL_MODELVIEW);
                enableVertexArrays();
                arraysOn = true;
            }
            drawDirectly(view, node);
            ++counts.direct;
        } else {
            if (arraysOn) {
                disableVertexArrays();
                arraysOn = false;
            }
            node.render();
            runMaterial = material;
            inRun = true;
            ++counts.throughEngine;
            if (!volumeRead) {
                volumeRead = true;
                // Read once the engine has drawn in 3D, so that OpenGL holds
                // the camera's projection; where it is not the engine's own
                // matrix, nothing is skipped.
                glGetFloatv(GL_PROJECTION_MATRIX, projection);
                if (sameMatrix(projection, driver.getTransform(video::ETS_PROJECTION))) {
                    volume = ClipVolume(projection, view.pointer());
                    haveVolume = true;
                }
            }
        }
        last = &node;
    }
    if (arraysOn) {
        disableVertexArrays();
        // Leaves the model-view matrix as the engine leaves it after the
        // last body, and the driver's record of it true.
        driver.setTransform(video::ETS_WORLD, last->getAbsoluteTransformation());
    }
}
