#include "render/BodyRenderer.h"

#include <GL/gl.h>

#include <algorithm>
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
    showBodies();
    counts.byProgram = true;
    order.collect(*camera);
    drawBodies(driver);
}

namespace {

// Whether a material writes depth and keeps the nearest fragment, opaquely,
// as the occlusion's proof needs of every body drawn.
bool occludable(const video::SMaterial& material)
{
    return material.MaterialType == video::EMT_SOLID && material.ZBuffer == video::ECFN_LESSEQUAL
           && material.ZWriteEnable && !material.Wireframe && !material.PointCloud
           && material.PolygonOffsetFactor == 0 && material.BlendOperation == video::EBO_NONE
           && !(material.AntiAliasing & video::EAAM_ALPHA_TO_COVERAGE);
}

} // namespace

bool BodyRenderer::hideBodies(scene::ISceneNode& root, const scene::ICameraSceneNode* camera)
{
    // The engine's material renderers for a solid material and its
    // override material take no part in this; anything else, and drawAll
    // draws as ever. The walk gathers what the drawing reads of each body,
    // while its node is at hand.
    order.clear();
    allOccludable = true;
    for (scene::ISceneNode* child : root.getChildren()) {
        if (child == camera ? !child->getChildren().empty() : !BodyDrawOrder::drawable(*child)) {
            showBodies();
            return false;
        }
        if (child != camera && child->isVisible()) {
            auto& node = static_cast<scene::IMeshSceneNode&>(*child);
            allOccludable = allOccludable && occludable(node.getMaterial(0));
            order.add(node);
            child->setVisible(false);
        }
    }
    return true;
}

void BodyRenderer::showBodies()
{
    const core::array<BodyDrawOrder::Body>& bodies = order.bodies();
    for (u32 i = 0; i < bodies.size(); ++i)
        bodies[i].node->setVisible(true);
}

bool BodyRenderer::Lens::operator==(const Lens& other) const
{
    return std::memcmp(projection, other.projection, sizeof projection) == 0
           && std::memcmp(viewport, other.viewport, sizeof viewport) == 0
           && std::memcmp(depthRange, other.depthRange, sizeof depthRange) == 0;
}

bool BodyRenderer::readLens(video::IVideoDriver& driver, Lens& lens) const
{
    // The camera's projection as OpenGL holds it; where it is not the
    // engine's own matrix, nothing is skipped.
    glGetFloatv(GL_PROJECTION_MATRIX, lens.projection);
    GLint viewport[4] = {0, 0, 0, 0};
    GLfloat depthRange[2] = {0, 1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetFloatv(GL_DEPTH_RANGE, depthRange);
    for (int i = 0; i < 4; ++i)
        lens.viewport[i] = viewport[i];
    lens.depthRange[0] = depthRange[0];
    lens.depthRange[1] = depthRange[1];
    return sameMatrix(lens.projection, driver.getTransform(video::ETS_PROJECTION));
}

void BodyRenderer::placeBodies(const Lens& lens, const core::matrix4& view)
{
    // Body by body as gathered, one array read in order.
    const ClipVolume volume(lens.projection, view.pointer());
    const core::array<BodyDrawOrder::Body>& bodies = order.bodies();
    outside.assign(bodies.size(), 0);
    footprints.resize(bodies.size());
    const bool footprintsNeeded = occlusion && allOccludable;
    for (u32 i = 0; i < bodies.size(); ++i) {
        const BodyDrawOrder::Body& body = bodies[i];
        if (!body.listed)
            continue;
        double placed[16], clip[8][4];
        volume.place(body.world, placed);
        ClipVolume::cornersOf(placed, body.box, clip);
        outside[i] = offscreenSkipping && ClipVolume::excludes(clip);
        if (outside[i] || !footprintsNeeded)
            footprints[i] = OcclusionCells::Footprint();
        else
            footprints[i] = OcclusionCells::footprint(clip, lens.depthRange[0], lens.depthRange[1], lens.viewport);
    }
}

void BodyRenderer::decideOcclusion(video::IVideoDriver& driver, const Lens& lens, const core::matrix4& view)
{
    const core::array<BodyDrawOrder::Entry>& entries = order.entries();
    const core::array<BodyDrawOrder::Body>& bodies = order.bodies();
    GLint depthBits = 0, frontFace = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    glGetIntegerv(GL_FRONT_FACE, &frontFace);
    // The proof's premises, as the engine has just set them for a body: the
    // nearest fragment kept and written, nothing that drops fragments of an
    // occluder or blends them.
    GLint depthFunc = 0;
    GLboolean depthWrites = GL_FALSE;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    const bool depthAsProven = glIsEnabled(GL_DEPTH_TEST) && depthFunc == GL_LEQUAL && depthWrites
                               && !glIsEnabled(GL_DEPTH_CLAMP);
    const bool nothingDropped = !glIsEnabled(GL_SCISSOR_TEST) && !glIsEnabled(GL_STENCIL_TEST)
                                && !glIsEnabled(GL_ALPHA_TEST) && !glIsEnabled(GL_BLEND)
                                && !glIsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE);
    if (!(occlusion && allOccludable && depthAsProven && nothingDropped && (frontFace == GL_CW || frontFace == GL_CCW)
          && driver.getOverrideMaterial().EnableFlags == 0))
        return;

    // Nearest first: each body that the nearer ones do not hide is drawn,
    // and where it is a box it becomes an occluder for those behind it.
    // Occluders cost far less than the drawing they save, within a budget
    // of blocks: some windows' worth, and for few bodies a few blocks each,
    // since then the engine's drawing is quick and little lies behind
    // anything; the more bodies, the more each occluder may hide.
    candidates.clear();
    for (u32 i = 0; i < entries.size(); ++i)
        if (skips[i] == Skip::none && footprints[entries[i].body].inFront)
            candidates.push_back({footprints[entries[i].body].minDepth, i});
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.depth < b.depth || (a.depth == b.depth && a.index < b.index);
    });
    const int* view4 = lens.viewport;
    cells.reset(view4, lens.depthRange[0], lens.depthRange[1], depthBits);
    double budget = std::min(occluderBlockBudget * double(view4[2]) * double(view4[3])
                                 / (OcclusionCells::blockPixels * OcclusionCells::blockPixels),
                             occluderBlocksPerBody * double(candidates.size())
                                 * std::max(1.0, double(candidates.size()) / bodiesForMoreBlocks));
    const ClipVolume volume(lens.projection, view.pointer());
    convexMeshes.startFrame();
    for (const Candidate& candidate : candidates) {
        const u32 i = candidate.index;
        const BodyDrawOrder::Body& body = bodies[entries[i].body];
        const OcclusionCells::Footprint& footprint = footprints[entries[i].body];
        // The first body is drawn already.
        if (i > 0 && cells.hides(footprint)) {
            skips[i] = Skip::occluded;
            continue;
        }
        if (budget <= 0 || footprint.visibleArea(view4) < leastOccluderPixels)
            continue;
        double placed[16];
        volume.place(body.world, placed);
        const video::SMaterial& material = body.node->getMaterial(0);
        const scene::IMeshBuffer& buffer = *body.node->getMesh()->getMeshBuffer(0);
        long covered = cells.addOccluder(placed, buffer, frontFace == GL_CCW, !material.FrontfaceCulling,
                                         !material.BackfaceCulling);
        // A ball, or a box seen nearly edge-on: what lies inside its solid.
        core::vector3df centre;
        double radius = 0;
        if (covered == 0 && convexMeshes.innerBall(buffer, centre, radius))
            covered = cells.addInnerBall(placed, buffer.getBoundingBox(), centre, radius, !material.FrontfaceCulling,
                                         !material.BackfaceCulling);
        if (covered > 0) {
            skips[i] = Skip::occluder;
            ++counts.occluders;
            budget -= double(covered);
        }
    }
}

void BodyRenderer::drawBodies(video::IVideoDriver& driver)
{
    const core::array<BodyDrawOrder::Entry>& entries = order.entries();
    if (entries.empty())
        return;
    const bool direct = directDrawing && directDrawingWorks();
    const core::matrix4 view = driver.getTransform(video::ETS_VIEW);

    // Where the bodies lie in the window is worked out before any is drawn,
    // from what OpenGL holds once drawAll has placed the camera; the first
    // body goes through the engine, which sets every render state, and only
    // if it left that all as it was is anything skipped.
    Lens lens;
    const bool known = (offscreenSkipping || occlusion) && readLens(driver, lens);
    if (known)
        placeBodies(lens, view);
    entries[0].node->render();
    ++counts.throughEngine;
    video::SMaterial runMaterial = entries[0].node->getMaterial(0);
    scene::IMeshSceneNode* last = entries[0].node;
    skips.assign(entries.size(), Skip::none);
    Lens after;
    if (known && readLens(driver, after) && after == lens) {
        counts.clipVolumeKnown = true;
        for (u32 i = 1; i < entries.size(); ++i)
            if (outside[entries[i].body])
                skips[i] = Skip::offscreen;
        decideOcclusion(driver, lens, view);
    }

    bool arraysOn = false; // the client arrays are enabled for direct draws
    for (u32 i = 1; i < entries.size(); ++i) {
        if (skips[i] == Skip::offscreen) {
            ++counts.offscreen;
            continue;
        }
        if (skips[i] == Skip::occluded) {
            ++counts.occluded;
            continue;
        }
        scene::IMeshSceneNode& node = *entries[i].node;
        const video::SMaterial& material = node.getMaterial(0);
        if (direct && material == runMaterial) {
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
            ++counts.throughEngine;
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
