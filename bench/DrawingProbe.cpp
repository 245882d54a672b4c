// How many bodies the program's drawing submits against how many show at
// all, and what the drawing costs, from each of the benchmark's camera
// poses; run by hand:
//   cd build && ../tests/with-display.sh ./stackora_drawing_probe 16384 [pose frames]
// With a pose and a frame count it only draws that pose so often, for a
// profiler.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/IrrlichtWindow.h"
#include "bench/Measure.h"
#include "bench/Scenes.h"
#include "tests/support/CameraPoses.h"

using namespace irr;

namespace {

// The clock starts after the device has handled its events, so the figure is wall time from
// clearing the buffers to presenting them, the GUI included. `own` picks who draws the bodies; the
// program's drawing is switched back on before returning.
double drawOnce(IrrlichtWindow& window, bool own)
{
    window.bodyRenderer.allowProgramDrawing(own);
    window.device->run();
    const double start = now();
    window.driver->beginScene(true, true, video::SColor(0, 200, 200, 200), video::SExposedVideoData(), nullptr);
    window.drawScene();
    window.gui->drawAll();
    window.driver->endScene();
    const double took = now() - start;
    window.bodyRenderer.allowProgramDrawing(true);
    return took;
}

// Bodies with any sample on screen once the engine has drawn them all: each
// drawn again where the depth buffer holds exactly its depth.
int visibleBodies(IrrlichtWindow& window)
{
    // The engine draws every body first, with no occlusion by the program, so that the depth
    // buffer ends up holding the nearest surface at each pixel.
    window.bodyRenderer.allowProgramDrawing(false);
    window.driver->beginScene(true, true, video::SColor(0, 200, 200, 200), video::SExposedVideoData(), nullptr);
    window.sceneManager->drawAll();
    // Read after drawAll, because rendering the camera is what sets the view transform for this
    // pose.
    const core::matrix4 view = window.driver->getTransform(video::ETS_VIEW);
    glMatrixMode(GL_MODELVIEW);
    // With both masks off the second pass only tests: it leaves the depth buffer as it is, so each
    // body is compared with the same finished picture, whatever the order.
    glDepthFunc(GL_EQUAL);
    glDepthMask(GL_FALSE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnableClientState(GL_VERTEX_ARRAY);
    std::vector<GLuint> queries(window.bodies.size());
    glGenQueries(GLsizei(queries.size()), queries.data());
    std::size_t index = 0;
    for (btRigidBody* body : window.bodies) {
        auto* node = static_cast<scene::IMeshSceneNode*>(body->getUserPointer());
        // The engine's matrices lie in memory as OpenGL expects them, so they load untransposed;
        // the product must place vertices exactly as the first pass did, or GL_EQUAL would reject
        // them.
        glLoadMatrixf(view.pointer());
        glMultMatrixf(node->getAbsoluteTransformation().pointer());
        const scene::IMeshBuffer* buffer = node->getMesh()->getMeshBuffer(0);
        const auto* vertices = static_cast<const video::S3DVertex*>(buffer->getVertices());
        glVertexPointer(3, GL_FLOAT, sizeof(video::S3DVertex), &vertices[0].Pos);
        glBeginQuery(GL_SAMPLES_PASSED, queries[index++]);
        glDrawElements(GL_TRIANGLES, GLsizei(buffer->getIndexCount()), GL_UNSIGNED_SHORT, buffer->getIndices());
        glEndQuery(GL_SAMPLES_PASSED);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    int visible = 0;
    for (GLuint query : queries) {
        GLuint samples = 0;
        // This waits until the result is there. Reading only after all bodies are submitted avoids
        // such a wait between draws.
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
        visible += samples > 0;
    }
    glDeleteQueries(GLsizei(queries.size()), queries.data());
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    window.driver->endScene();
    window.bodyRenderer.allowProgramDrawing(true);
    return visible;
}

// Needs at least one body, the first being the floor: a node scaled to 400 along X gives 200.
f32 halfFloor(const IrrlichtWindow& window)
{
    return static_cast<const scene::ISceneNode*>((*window.bodies.begin())->getUserPointer())->getScale().X / 2;
}

} // namespace

int main(int argc, char** argv)
{
    const int bodies = argc > 1 ? std::atoi(argv[1]) : 16384;
    // A pose counts only together with a frame count; otherwise -1 stands for the whole table.
    const int onlyPose = argc > 3 ? std::atoi(argv[2]) : -1;
    const int loops = argc > 3 ? std::atoi(argv[3]) : 0;
    IrrlichtWindow window;
    if (!window.isReady())
        return 1;
    window.device->getLogger()->setLogLevel(ELL_NONE);
    // For 81 the window keeps the scene it opened with; any other count is built by running a
    // script through the editor.
    if (bodies != 81) {
        window.scriptEditor->setText(core::stringw(makeScene(bodies).script.c_str()).c_str());
        window.runEditorScript();
    }
    for (int i = 0; i < 3; ++i)
        window.stepPhysics(17);
    const std::vector<CameraPose> poses = posesFor(halfFloor(window));
    if (onlyPose >= 0) {
        placeCamera(*window.camera, poses[std::size_t(onlyPose)]);
        for (int i = 0; i < loops; ++i)
            drawOnce(window, true);
        return 0;
    }
    std::printf("%-26s %7s %7s %7s %7s %7s %7s %9s %9s %6s\n", "pose", "listed", "offscr", "occl", "drawn",
                "occldrs", "visible", "own ms", "engine ms", "ratio");
    for (const CameraPose& pose : poses) {
        placeCamera(*window.camera, pose);
        // An untimed frame first, so that the counts belong to this pose; they are copied before
        // the engine's frames below.
        drawOnce(window, true);
        const BodyRenderer::Counts counts = window.bodyRenderer.lastFrame();
        std::vector<double> own, engine;
        for (int i = 0; i < 7; ++i) {
            own.push_back(drawOnce(window, true));
            engine.push_back(drawOnce(window, false));
        }
        // With 10 direct, 2 through the engine, 3 offscreen and 5 occluded, drawn is 12 and listed
        // 20.
        const u32 drawn = counts.direct + counts.throughEngine;
        // The ratio is the median over the seven adjacent pairs, so it need not equal the quotient
        // of the two times printed beside it.
        std::printf("%-26s %7u %7u %7u %7u %7u %7d %9.2f %9.2f %6.3f\n", pose.name,
                    drawn + counts.offscreen + counts.occluded, counts.offscreen, counts.occluded, drawn,
                    counts.occluders, visibleBodies(window), median(own) * 1e3, median(engine) * 1e3,
                    medianRatio(own, engine));
    }
    return 0;
}
