/*
 * Runs the program and the direct implementation through the same frame, side by side, and
 * collects what each part costs. A frame reads the clock between its parts, and the measuring loop
 * appends the resulting times to the samples, pair by pair. Timings are comparable only while both
 * worlds are in the same state, so each program frame is matched by one bare frame. After the
 * timed frames the loop checks this: it compares the pictures from several camera poses, then
 * every body and node bit by bit.
 */
#include "bench/Frames.h"

#include <algorithm>
#include <cstring>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "app/IrrlichtWindow.h"
#include "bench/BareScene.h"
#include "bench/Measure.h"
#include "tests/support/CameraPoses.h"

using namespace irr;

namespace {

// The clock readings of one frame, taken between its parts.
struct FrameClock
{
    // Constructing the clock starts it: these initializers run in the order of declaration, so
    // whatever should stay untimed must come before the object is created.
    double startProcessor = processorTime();
    double start = now();
    double ran = 0, stepped = 0, synced = 0, begun = 0, texted = 0, ended = 0;

    // Call it right after `ended` is set, since the processor time is read here and not at the
    // last mark.
    FrameTimes times() const
    {
        FrameTimes times;
        times.processor = processorTime() - startProcessor;
        times.whole = ended - start;
        times.step = stepped - ran;
        times.sync = synced - stepped;
        times.status = texted - begun;
        // Drawing is what the other parts leave: events, beginning the scene, and everything after
        // the status text. The four parts thus add up to the whole. With marks at 0, 1, 4, 6, 7, 8
        // and 12, step is 3, sync 2, status 1 and draw 1 + 1 + 4 = 6, together 12.
        times.draw = (ran - start) + (begun - synced) + (ended - texted);
        return times;
    }
};

} // namespace

FrameTimes programFrame(IrrlichtWindow& window, Drawing drawing)
{
    // The floor keeps the program's drawing but turns both kinds of skipping off; the engine's
    // drawing turns only the first switch off. All this happens before the clock starts.
    window.bodyRenderer.allowProgramDrawing(drawing != Drawing::engine);
    window.bodyRenderer.allowOffscreenSkipping(drawing != Drawing::floor);
    window.bodyRenderer.allowOcclusion(drawing != Drawing::floor);
    const u32 elapsed = frameMs;
    FrameClock clock;
    window.device->run();
    clock.ran = now();
    window.advanceWorld(elapsed);
    clock.stepped = now();
    window.syncNodes();
    clock.synced = now();
    window.driver->beginScene(true, true, video::SColor(0, 200, 200, 200), video::SExposedVideoData(), nullptr);
    clock.begun = now();
    window.updateStatusText();
    clock.texted = now();
    window.drawScene();
    window.gui->drawAll();
    window.driver->endScene();
    clock.ended = now();
    // Back to the defaults, so that a frame's choice of drawing does not carry over into the next
    // one.
    window.bodyRenderer.allowProgramDrawing(true);
    window.bodyRenderer.allowOffscreenSkipping(true);
    window.bodyRenderer.allowOcclusion(true);
    return clock.times();
}

// The marks stand at the same places as in programFrame; moving one on a single side would shift
// cost between parts and spoil their ratios.
FrameTimes bareFrame(BareScene& bare)
{
    FrameClock clock;
    bare.device->run();
    clock.ran = now();
    bare.step(frameMs);
    clock.stepped = now();
    bare.syncNodes();
    clock.synced = now();
    bare.beginScene();
    clock.begun = now();
    bare.updateStatusText();
    clock.texted = now();
    bare.draw();
    clock.ended = now();
    return clock.times();
}

namespace {

// Compares bits, not values: 0 and -0 differ, while two NaNs with the same bits are alike. The
// vector's fourth float is left out, as it is no part of the coordinates.
bool differs(const btVector3& a, const btVector3& b)
{
    return std::memcmp(a.m_floats, b.m_floats, 3 * sizeof(btScalar)) != 0;
}

// Copied into arrays first, so that the same bitwise comparison covers exactly the three
// coordinates.
bool differs(const core::vector3df& a, const core::vector3df& b)
{
    const f32 left[3] = {a.X, a.Y, a.Z}, right[3] = {b.X, b.Y, b.Z};
    return std::memcmp(left, right, sizeof left) != 0;
}

bool differs(const btRigidBody& a, const btRigidBody& b)
{
    const btTransform& at = a.getWorldTransform();
    const btTransform& bt = b.getWorldTransform();
    // The rotation is compared row by row, three floats each, leaving out the padding of each row.
    for (int row = 0; row < 3; ++row)
        if (differs(at.getBasis()[row], bt.getBasis()[row]))
            return true;
    return differs(at.getOrigin(), bt.getOrigin()) || differs(a.getLinearVelocity(), b.getLinearVelocity())
           || differs(a.getAngularVelocity(), b.getAngularVelocity())
           || a.getActivationState() != b.getActivationState();
}

bool differs(const scene::ISceneNode& a, const scene::ISceneNode& b)
{
    return differs(a.getPosition(), b.getPosition()) || differs(a.getRotation(), b.getRotation())
           || differs(a.getScale(), b.getScale());
}

// What the window shows, read back from the X server: the picture a user
// sees once the frame is presented. Null with the null driver.
XImage* shownPicture(IrrlichtWindow& window)
{
    const video::SExposedVideoData shown = window.driver->getExposedVideoData();
    auto* display = static_cast<Display*>(shown.OpenGLLinux.X11Display);
    // The driver type is tested as well as the display, since only the OpenGL driver's data is
    // read as an X11 window here.
    if (window.driver->getDriverType() != video::EDT_OPENGL || !display)
        return nullptr;
    const core::dimension2du size = window.driver->getScreenSize();
    // The image is a copy that the caller owns and must release with XDestroyImage. ZPixmap keeps
    // each pixel's bytes together, which differingPixels relies on.
    return XGetImage(display, shown.OpenGLLinux.X11Window, 0, 0, size.Width, size.Height, AllPlanes, ZPixmap);
}

// Pixels that differ between two pictures of the same size, outside `skip`.
long differingPixels(const XImage& a, const XImage& b, const core::recti& skip)
{
    // Pictures of unlike layout cannot be compared byte by byte, so every pixel of the first
    // counts as differing.
    if (a.width != b.width || a.height != b.height || a.bits_per_pixel != b.bits_per_pixel
        || a.bytes_per_line != b.bytes_per_line)
        return long(a.width) * long(a.height);
    const int pixelBytes = a.bits_per_pixel / 8;
    long differing = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            // Rows are bytes_per_line apart, which may exceed width times pixel size. With 4 bytes
            // a pixel and 3200 a line, pixel (10, 2) starts at 2 * 3200 + 10 * 4 = 6440.
            const long at = long(y) * a.bytes_per_line + long(x) * pixelBytes;
            if (!skip.isPointInside(core::vector2di(x, y)) && std::memcmp(a.data + at, b.data + at, pixelBytes) != 0)
                ++differing;
        }
    return differing;
}

// One more pair of frames, each side's picture read back right after it:
// both sides draw the same scene in the same state, so the pictures must be
// the same.
long pixelsDrawnApart(IrrlichtWindow& window, BareScene& bare)
{
    programFrame(window);
    // Both pictures are read from the same window, so this one must be taken before the bare frame
    // is drawn.
    XImage* program = shownPicture(window);
    bareFrame(bare);
    XImage* baseline = shownPicture(window);
    long differing = 0;
    // Without both pictures nothing is compared and the result is 0, as with the null driver.
    if (program && baseline)
        differing = differingPixels(*program, *baseline, window.statusText->getAbsolutePosition());
    if (program)
        XDestroyImage(program);
    if (baseline)
        XDestroyImage(baseline);
    return differing;
}

// The floor spans the first body's node, as every scene of the benchmark
// makes it.
f32 halfFloor(const IrrlichtWindow& window)
{
    // An empty scene has no floor to measure, so a fixed half width still gives the poses a size.
    if (window.bodies.empty())
        return 25;
    return static_cast<const scene::ISceneNode*>((*window.bodies.begin())->getUserPointer())->getScale().X / 2;
}

// A pair of frames from each of ten camera poses.
long pixelsDrawnApartFromPoses(IrrlichtWindow& window, BareScene& bare)
{
    long differing = 0;
    scene::ICameraSceneNode* bareCamera = bare.sceneManager->getActiveCamera();
    for (const CameraPose& pose : posesFor(halfFloor(window))) {
        // Both cameras take the pose before either side draws; otherwise the pictures would differ
        // by the view alone.
        placeCamera(*window.camera, pose);
        if (bareCamera)
            placeCamera(*bareCamera, pose);
        differing += pixelsDrawnApart(window, bare);
    }
    return differing;
}

} // namespace

long mismatchesBetween(IrrlichtWindow& window, const BareScene& bare)
{
    // Bodies are paired by position in the two lists, which means nothing when the lengths differ;
    // then all bodies of both sides count as mismatches.
    if (window.bodies.size() != bare.bodies.size())
        return long(window.bodies.size() + bare.bodies.size());
    long mismatches = 0;
    std::size_t index = 0;
    for (btRigidBody* body : window.bodies) {
        const btRigidBody* other = bare.bodies[index++];
        // A pair adds at most 2, one for the body and one for its node, however many of their
        // fields differ.
        mismatches += differs(*body, *other);
        mismatches += differs(*static_cast<const scene::ISceneNode*>(body->getUserPointer()),
                              *static_cast<const scene::ISceneNode*>(other->getUserPointer()));
    }
    return mismatches;
}

void measureFrames(IrrlichtWindow& window, BareScene& bare, int frames, FrameSamples& samples)
{
    // The samples may already hold earlier repetitions. With 300 entries on arrival and 100
    // frames, the ratios of this repetition use entries 300 to 399 only.
    const std::size_t first = samples.program.size();
    for (int frame = 0; frame < frames; ++frame) {
        FrameTimes program, baseline;
        // Who goes first alternates, so that neither side always runs in the caches the other left
        // behind.
        if (frame % 2 == 0) {
            program = programFrame(window);
            baseline = bareFrame(bare);
        } else {
            baseline = bareFrame(bare);
            program = programFrame(window);
        }
        samples.program.push_back(program.whole);
        samples.bare.push_back(baseline.whole);
        samples.programProcessor.push_back(program.processor);
        samples.bareProcessor.push_back(baseline.processor);
        samples.programStep.push_back(program.step);
        samples.bareStep.push_back(baseline.step);
        samples.programSync.push_back(program.sync);
        samples.bareSync.push_back(baseline.sync);
        samples.programStatus.push_back(program.status);
        samples.bareStatus.push_back(baseline.status);
        samples.programDraw.push_back(program.draw);
        samples.bareDraw.push_back(baseline.draw);
    }
    auto fromHere = [first](const std::vector<double>& all) {
        return std::vector<double>(all.begin() + long(first), all.end());
    };
    samples.repetitionFrameRatio.push_back(medianRatio(fromHere(samples.program), fromHere(samples.bare)));
    samples.repetitionDrawRatio.push_back(medianRatio(fromHere(samples.programDraw), fromHere(samples.bareDraw)));
    // The program's own drawing against the engine's, in frames of their
    // own, the baseline stepped alongside so that both worlds stay alike.
    const int pairs = window.driver->getDriverType() == video::EDT_OPENGL ? std::max(4, frames / 2) : 0;
    // With OpenGL there are at least four pairs: 6 frames give max(4, 3) = 4, 60 give 30. Other
    // drivers give none, and these samples stay empty.
    for (int pair = 0; pair < pairs; ++pair) {
        const bool ownFirst = pair % 2 == 0;
        FrameTimes own, engine;
        if (ownFirst)
            own = programFrame(window);
        else
            engine = programFrame(window, Drawing::engine);
        // Each program frame advances its world by a step, so the bare world must take one too.
        // Leaving one out would make the comparisons at the end look at different moments.
        bareFrame(bare);
        if (ownFirst)
            engine = programFrame(window, Drawing::engine);
        else
            own = programFrame(window);
        bareFrame(bare);
        samples.ownDrawingFrame.push_back(own.whole);
        samples.engineDrawingFrame.push_back(engine.whole);
        samples.ownDrawingDraw.push_back(own.draw);
        samples.engineDrawingDraw.push_back(engine.draw);
        // The floor beside the engine's drawing, in the order of this pair.
        FrameTimes floor = programFrame(window, ownFirst ? Drawing::floor : Drawing::engine);
        bareFrame(bare);
        FrameTimes floorEngine = programFrame(window, ownFirst ? Drawing::engine : Drawing::floor);
        bareFrame(bare);
        // In odd pairs the engine's frame ran first and its times landed in `floor`; swapping puts
        // each under its own name before they are stored.
        if (!ownFirst)
            std::swap(floor, floorEngine);
        samples.floorDrawingDraw.push_back(floor.draw);
        samples.floorEngineDrawingDraw.push_back(floorEngine.draw);
    }
    // The pictures come after all timed frames, so reading them back does not disturb the timings.
    // Their frames advance both worlds as well, and the state comparison that follows covers those
    // steps too.
    samples.pixelMismatches += pixelsDrawnApartFromPoses(window, bare);
    samples.mismatches += mismatchesBetween(window, bare);
}
