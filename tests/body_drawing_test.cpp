// The program's drawing of the bodies against the engine's own drawAll, in a
// real OpenGL window: every picture must be the same to the pixel.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "render/ClipVolume.h"
#include "render/ConvexMesh.h"
#include "render/OcclusionCells.h"
#include "support/CameraPoses.h"
#include "support/TestWindow.h"

using namespace irr;

namespace {

constexpr int width = 800, height = 600;

using Pose = CameraPose;

// The scene as drawAll or the program draws it, read back from the back
// buffer before the status panel goes on top; then the frame ends as the
// frame loop ends it.
std::vector<unsigned char> picture(IrrlichtWindow& window, const Pose& pose, bool byProgram)
{
    window.bodyRenderer.allowProgramDrawing(byProgram);
    placeCamera(*window.camera, pose);
    window.driver->beginScene(true, true, video::SColor(0, 200, 200, 200), video::SExposedVideoData(), nullptr);
    window.drawScene();
    std::vector<unsigned char> pixels(std::size_t(width) * height * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    window.gui->drawAll();
    window.driver->endScene();
    window.bodyRenderer.allowProgramDrawing(true);
    return pixels;
}

long differingPixels(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    long differing = 0;
    for (std::size_t i = 0; i < a.size(); i += 4)
        differing += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return differing;
}

struct Totals
{
    u32 direct = 0, offscreen = 0, occluded = 0, throughEngine = 0;
};

// From every pose: the engine's picture, the program's, and the engine's
// again, alternating which comes first, so that each path also starts from
// the state the other left behind.
Totals expectSamePictures(IrrlichtWindow& window, const std::vector<Pose>& poses, const std::string& scene)
{
    Totals totals;
    for (const Pose& pose : poses) {
        const std::vector<unsigned char> engine = picture(window, pose, false);
        const std::vector<unsigned char> program = picture(window, pose, true);
        const BodyRenderer::Counts counts = window.bodyRenderer.lastFrame();
        const std::vector<unsigned char> engineAgain = picture(window, pose, false);
        EXPECT_TRUE(counts.byProgram) << scene << ", " << pose.name;
        EXPECT_EQ(differingPixels(engine, program), 0) << scene << ", " << pose.name;
        EXPECT_EQ(differingPixels(engineAgain, program), 0) << scene << ", " << pose.name;
        totals.direct += counts.direct;
        totals.offscreen += counts.offscreen;
        totals.occluded += counts.occluded;
        totals.throughEngine += counts.throughEngine;
    }
    return totals;
}

// Columns of boxes with a ball on top over a walled floor, `count` bodies in
// all; textures taken in turn from a list that names one missing file.
std::string columnsScript(int count, const char* textures)
{
    char text[2048];
    std::snprintf(text, sizeof text,
                  "o = Stackora( IrrWindow)\n"
                  "o:resetScene()\n"
                  "local t = { %s }\n"
                  "local columns = math_columns\n"
                  "local s = columns * 3 + 10\n"
                  "o:addCube( 0, 0, 0, s, 1, s, 0, './media/wall.jpg')\n"
                  "o:addCube( -s / 2 - 0.5, 5, 0, 1, 10, s, 0, './media/rockwall.png')\n"
                  "o:addCube( s / 2 + 0.5, 5, 0, 1, 10, s, 0, './media/rockwall.png')\n"
                  "o:addCube( 0, 5, -s / 2 - 0.5, s, 10, 1, 0, './media/rockwall.png')\n"
                  "o:addCube( 0, 5, s / 2 + 0.5, s, 10, 1, 0, './media/rockwall.png')\n"
                  "local n = 5\n"
                  "local column = 0\n"
                  "while n < %d do\n"
                  "  local across = column %% columns\n"
                  "  local x = across * 3 - (columns - 1) * 1.5\n"
                  "  local z = (column - across) / columns * 3 - (columns - 1) * 1.5\n"
                  "  local level = 0\n"
                  "  while level < 10 and n < %d do\n"
                  "    if level == 9 then o:addSphere( x, 1 + level * 1.01, z, 0.5, 1, t[n %% #t + 1])\n"
                  "    else o:addCube( x, 1 + level * 1.01, z, 1, 1, 1, 1, t[n %% #t + 1]) end\n"
                  "    level = level + 1\n"
                  "    n = n + 1\n"
                  "  end\n"
                  "  column = column + 1\n"
                  "end\n",
                  textures, count, count);
    std::string script = text;
    int columnCount = (count - 5 + 9) / 10, columns = 1;
    while (columns * columns < columnCount)
        ++columns;
    script.replace(script.find("math_columns"), 12, std::to_string(columns));
    return script;
}

f32 halfFloorOf(int count)
{
    int columnCount = (count - 5 + 9) / 10, columns = 1;
    while (columns * columns < columnCount)
        ++columns;
    return f32(columns * 3 + 10) / 2;
}

const char* const someTextures = "'./media/structure.jpg', './media/wall.bmp', './media/structure.jpg', "
                                 "'./media/no-such-texture.png'";

} // namespace

TEST(BodyDrawing, StartSceneIsDrawnToTheSamePixelFromTenPoses)
{
    IrrlichtWindow window;
    ASSERT_TRUE(window.isReady());
    stepFrames(window, 40);
    const Totals totals = expectSamePictures(window, posesFor(25), "start scene");
    EXPECT_GT(totals.direct, 0u);
    EXPECT_GT(totals.offscreen, 0u);
}

TEST(BodyDrawing, HeavyScenesAreDrawnToTheSamePixelAlsoAfterARebuild)
{
    IrrlichtWindow window;
    ASSERT_TRUE(window.isReady());
    for (int count : {4000, 16384}) {
        const std::string script = columnsScript(count, someTextures);
        runScript(window, script.c_str());
        ASSERT_EQ(window.bodies.size(), u32(count));
        stepFrames(window, 3);
        const std::string name = std::to_string(count) + " bodies";
        const Totals totals = expectSamePictures(window, posesFor(halfFloorOf(count)), name);
        EXPECT_GT(totals.direct, u32(count));
        EXPECT_GT(totals.offscreen, u32(count));
        // Inside the heap, along a wall and close to a box, most bodies
        // lie behind a few near ones.
        EXPECT_GT(totals.occluded, u32(count) / 4);
        // F5 again: new nodes, new meshes, the engine's list laid out anew.
        runScript(window, script.c_str());
        stepFrames(window, 2);
        expectSamePictures(window, {posesFor(halfFloorOf(count))[0], posesFor(halfFloorOf(count))[4]},
                           name + " after F5");
    }
}

TEST(BodyDrawing, BodiesWithoutTexturesAreDrawnInTheEnginesOrder)
{
    // Every body's texture missing: all share one sort key, where the
    // engine's unstable sort moves them furthest from scene-graph order.
    IrrlichtWindow window;
    ASSERT_TRUE(window.isReady());
    runScript(window, columnsScript(4000, "'./media/none-1.png'").c_str());
    stepFrames(window, 3);
    expectSamePictures(window, posesFor(halfFloorOf(4000)), "4000 untextured bodies");
}

TEST(BodyDrawing, RandomHeapsAreDrawnToTheSamePixelFromRandomPoses)
{
    // Overlapping boxes and balls of random sizes, four textures and a
    // missing one, fallen and tumbled for a second: depth ties wherever two
    // faces coincide, and any slip in the order shows.
    IrrlichtWindow window;
    ASSERT_TRUE(window.isReady());
    std::mt19937 random(27);
    std::uniform_real_distribution<f32> unit(0, 1);
    const char* textures[] = {"./media/wall.jpg", "./media/rockwall.png", "./media/structure.jpg",
                              "./media/wall.bmp", "./media/gone.png"};
    for (int heap = 0; heap < 3; ++heap) {
        std::string script = "o = Stackora( IrrWindow)\no:resetScene()\n"
                             "o:addCube( 0, 0, 0, 60, 1, 60, 0, './media/wall.jpg')\n";
        const int count = 300 + int(unit(random) * 1500);
        char line[256];
        for (int i = 0; i < count; ++i) {
            const f32 x = (unit(random) - 0.5f) * 30, y = 1 + unit(random) * 20, z = (unit(random) - 0.5f) * 30;
            const char* texture = textures[random() % 5];
            if (random() % 5 == 0)
                std::snprintf(line, sizeof line, "o:addSphere( %g, %g, %g, %g, 1, '%s')\n", x, y, z,
                              0.3f + unit(random), texture);
            else
                std::snprintf(line, sizeof line, "o:addCube( %g, %g, %g, %g, %g, %g, 1, '%s')\n", x, y, z,
                              0.5f + unit(random) * 2, 0.5f + unit(random) * 2, 0.5f + unit(random) * 2, texture);
            script += line;
        }
        runScript(window, script.c_str());
        stepFrames(window, 60);
        std::vector<Pose> poses;
        for (int p = 0; p < 6; ++p)
            poses.push_back({"random pose",
                             {(unit(random) - 0.5f) * 80, unit(random) * 40, (unit(random) - 0.5f) * 80},
                             {(unit(random) - 0.5f) * 20, unit(random) * 5, (unit(random) - 0.5f) * 20}});
        expectSamePictures(window, poses, "random heap " + std::to_string(heap));
    }
}

TEST(ClipVolume, ExcludesOnlyBoxesWhollyOutside)
{
    core::matrix4 projection, view;
    projection.buildProjectionMatrixPerspectiveFovLH(core::PI / 2.5f, 4.0f / 3.0f, 1, 3000);
    view.buildCameraLookAtMatrixLH({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    const ClipVolume volume(projection.pointer(), view.pointer());
    const core::aabbox3df unitBox(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
    struct Case
    {
        const char* name;
        core::vector3df at;
        bool excluded;
    };
    const Case cases[] = {
        {"straight ahead", {0, 0, 10}, false},
        {"behind the camera", {0, 0, -10}, true},
        {"around the camera, short of the near plane", {0, 0, 0}, true},
        {"across the near plane", {0, 0, 1}, false},
        {"far to the left", {-100, 0, 10}, true},
        {"grazing the left edge", {-10 * 0.72654253f * 4.0f / 3.0f - 0.49f, 0, 10}, false},
        {"beyond the far plane", {0, 0, 10000}, true},
        {"across the far plane", {0, 0, 3000}, false},
        {"above", {0, 100, 10}, true},
    };
    for (const Case& c : cases) {
        core::matrix4 world;
        world.setTranslation(c.at);
        EXPECT_EQ(volume.excludes(unitBox, world), c.excluded) << c.name;
    }
    core::matrix4 broken;
    broken[0] = std::nanf("");
    EXPECT_FALSE(volume.excludes(unitBox, broken)) << "a matrix in doubt";
}

namespace {

// A camera at the origin looking along +z, 800 x 600 pixels, as the window's.
struct Lens
{
    core::matrix4 projection, view;
    int viewport[4] = {0, 0, width, height};
    Lens()
    {
        projection.buildProjectionMatrixPerspectiveFovLH(core::PI / 2.5f, 4.0f / 3.0f, 1, 3000);
        view.buildCameraLookAtMatrixLH({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    }
    ClipVolume volume() const { return ClipVolume(projection.pointer(), view.pointer()); }
};

core::matrix4 boxAt(const core::vector3df& at, f32 size)
{
    core::matrix4 world;
    world.setTranslation(at);
    world.setScale(size);
    return world;
}

OcclusionCells::Footprint footprintOf(const Lens& lens, const core::aabbox3df& box, const core::matrix4& world)
{
    double placed[16], clip[8][4];
    lens.volume().place(world, placed);
    ClipVolume::cornersOf(placed, box, clip);
    return OcclusionCells::footprint(clip, 0, 1, lens.viewport);
}

} // namespace

TEST(OcclusionCells, HidesOnlyWhatAnOccluderSurelyCoversAndIsNearer)
{
    // The engine's own cube mesh, as every box node has it.
    IrrlichtDevice* device = createDevice(video::EDT_NULL);
    ASSERT_TRUE(device);
    scene::IMesh* cube = device->getSceneManager()->getGeometryCreator()->createCubeMesh({1, 1, 1});
    scene::IMesh* sphere = device->getSceneManager()->getGeometryCreator()->createSphereMesh(0.5f, 8, 8);
    const scene::IMeshBuffer& cubeBuffer = *cube->getMeshBuffer(0);
    const core::aabbox3df& unit = cubeBuffer.getBoundingBox();
    const Lens lens;
    double placed[16];

    struct Case
    {
        const char* name;
        core::vector3df occluderAt;
        f32 occluderSize;
        bool front, back; // which windings the occluder's culling keeps
        core::vector3df bodyAt;
        f32 bodySize;
        bool hidden;
    };
    const Case cases[] = {
        {"straight behind", {0, 0, 10}, 4, true, false, {0, 0, 30}, 1, true},
        {"behind, beside the occluder", {0, 0, 10}, 4, true, false, {12, 0, 30}, 1, false},
        {"behind, half out", {0, 0, 10}, 4, true, false, {8, 0, 30}, 1, false},
        {"in front of it", {0, 0, 10}, 4, true, false, {0, 0, 5}, 1, false},
        {"just behind its front face", {0, 0, 10}, 4, true, false, {0, 0, 8.5f + 0.0005f}, 1, false},
        {"inside it, its front faces drawn", {0, 0, 10}, 4, true, false, {0, 0, 10}, 1, true},
        {"inside it, only its back faces drawn", {0, 0, 10}, 4, false, true, {0, 0, 10}, 1, false},
        {"behind it, its back faces drawn", {0, 0, 10}, 4, false, true, {0, 0, 30}, 1, true},
        {"behind it, no face drawn", {0, 0, 10}, 4, false, false, {0, 0, 30}, 1, false},
        {"behind an occluder across the near plane", {0, 0, 1}, 4, true, false, {0, 0, 30}, 1, false},
        {"reaching behind the camera", {0, 0, 10}, 4, true, false, {0, 0, 0}, 100, false},
    };
    for (const Case& c : cases) {
        OcclusionCells cells;
        cells.reset(lens.viewport, 0, 1, 16);
        lens.volume().place(boxAt(c.occluderAt, c.occluderSize), placed);
        // The engine's winding: front faces clockwise in the window.
        cells.addOccluder(placed, cubeBuffer, false, c.front, c.back);
        EXPECT_EQ(cells.hides(footprintOf(lens, unit, boxAt(c.bodyAt, c.bodySize))), c.hidden) << c.name;
    }

    // What is not a closed box covers nothing.
    OcclusionCells cells;
    cells.reset(lens.viewport, 0, 1, 16);
    lens.volume().place(boxAt({0, 0, 10}, 4), placed);
    EXPECT_EQ(cells.addOccluder(placed, *sphere->getMeshBuffer(0), false, true, false), 0);
    EXPECT_EQ(cells.coveredBlocks(), 0);
    const long covered = cells.addOccluder(placed, cubeBuffer, false, true, false);
    EXPECT_GT(covered, 0);
    EXPECT_EQ(cells.coveredBlocks(), covered);
    // The next frame starts from nothing covered.
    cells.reset(lens.viewport, 0, 1, 16);
    EXPECT_EQ(cells.coveredBlocks(), 0);
    EXPECT_FALSE(cells.hides(footprintOf(lens, unit, boxAt({0, 0, 30}, 1))));
    cube->drop();
    sphere->drop();
    device->drop();
}

TEST(ConvexMesh, TakesOnlyClosedConvexSurfacesAndABallInsideThem)
{
    IrrlichtDevice* device = createDevice(video::EDT_NULL);
    ASSERT_TRUE(device);
    const scene::IGeometryCreator& creator = *device->getSceneManager()->getGeometryCreator();
    scene::IMesh* cube = creator.createCubeMesh({2, 2, 2});
    scene::IMesh* sphere = creator.createSphereMesh(0.5f, 16, 16);
    const auto& cubeBuffer = *static_cast<scene::SMeshBuffer*>(cube->getMeshBuffer(0));

    // Variants of the engine's cube: one triangle gone, one corner pushed
    // in (closed, not convex), two triangles swapped in winding.
    scene::SMeshBuffer open = cubeBuffer, dented = cubeBuffer, rewound = cubeBuffer;
    open.Indices.set_used(open.Indices.size() - 3);
    const core::vector3df corner = cubeBuffer.Vertices[0].Pos;
    for (u32 i = 0; i < dented.Vertices.size(); ++i)
        if (dented.Vertices[i].Pos == corner)
            dented.Vertices[i].Pos = corner * 0.2f;
    std::swap(rewound.Indices[0], rewound.Indices[1]);
    std::swap(rewound.Indices[3], rewound.Indices[4]);

    ConvexMesh meshes;
    core::vector3df centre;
    double radius = 0;
    EXPECT_TRUE(meshes.innerBall(cubeBuffer, centre, radius));
    EXPECT_EQ(centre, core::vector3df(0, 0, 0));
    EXPECT_GT(radius, 0.7);
    EXPECT_LT(radius, 0.9 + 1e-9);
    EXPECT_FALSE(meshes.innerBall(open, centre, radius)) << "a surface with a hole";
    // Two new shapes a frame are checked, no more.
    EXPECT_FALSE(meshes.innerBall(*sphere->getMeshBuffer(0), centre, radius)) << "a third new shape";
    meshes.startFrame();
    EXPECT_FALSE(meshes.innerBall(dented, centre, radius)) << "a dented box";
    EXPECT_FALSE(meshes.innerBall(rewound, centre, radius)) << "triangles wound against the others";
    meshes.startFrame();
    // The engine's ball closes its poles with slivers between vertices a
    // rounding apart.
    ASSERT_TRUE(meshes.innerBall(*sphere->getMeshBuffer(0), centre, radius));
    EXPECT_GT(radius, 0.35);
    EXPECT_LT(radius, 0.9 * 0.5 * std::cos(core::PI / 16));
    // Known shapes are told apart by their whole content, however many are
    // checked this frame.
    meshes.startFrame();
    EXPECT_FALSE(meshes.innerBall(open, centre, radius));
    EXPECT_FALSE(meshes.innerBall(rewound, centre, radius));
    EXPECT_TRUE(meshes.innerBall(cubeBuffer, centre, radius));
    EXPECT_FALSE(meshes.innerBall(dented, centre, radius));
    cube->drop();
    sphere->drop();
    device->drop();
}

TEST(OcclusionCells, ABoxSeenEdgeOnHidesWhatLiesBehindWhatItsSolidHolds)
{
    IrrlichtDevice* device = createDevice(video::EDT_NULL);
    ASSERT_TRUE(device);
    scene::IMesh* cube = device->getSceneManager()->getGeometryCreator()->createCubeMesh({1, 1, 1});
    const scene::IMeshBuffer& buffer = *cube->getMeshBuffer(0);
    ConvexMesh meshes;
    core::vector3df centre;
    double radius = 0;
    ASSERT_TRUE(meshes.innerBall(buffer, centre, radius));
    const Lens lens;
    // One face in a plane through the eye, seen edge-on: the box's own
    // outline refuses it, a ball inside its solid covers most of it.
    double placed[16];
    lens.volume().place(boxAt({2, 0, 10}, 4), placed);
    OcclusionCells cells;
    cells.reset(lens.viewport, 0, 1, 16);
    EXPECT_EQ(cells.addOccluder(placed, buffer, false, true, false), 0);
    EXPECT_GT(cells.addInnerBall(placed, buffer.getBoundingBox(), centre, radius, true, false), 0);
    const core::aabbox3df& unit = buffer.getBoundingBox();
    EXPECT_TRUE(cells.hides(footprintOf(lens, unit, boxAt({4, 0, 30}, 1))));
    EXPECT_FALSE(cells.hides(footprintOf(lens, unit, boxAt({-1, 0, 30}, 1)))) << "beside it";
    EXPECT_FALSE(cells.hides(footprintOf(lens, unit, boxAt({0.3f, 0, 30}, 0.4f)))) << "behind its edge, outside the ball";
    EXPECT_FALSE(cells.hides(footprintOf(lens, unit, boxAt({2, 0, 12.4f}, 1)))) << "within its depth";
    // No face drawn, nothing covered.
    cells.reset(lens.viewport, 0, 1, 16);
    EXPECT_EQ(cells.addInnerBall(placed, buffer.getBoundingBox(), centre, radius, false, false), 0);
    cube->drop();
    device->drop();
}
