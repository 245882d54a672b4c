// Bodies find their texture by path: each distinct path is resolved and its
// file read once until the next reset, and gives the engine's texture.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "check/ScriptCheck.h"
#include "core/Limits.h"
#include "support/ImageFiles.h"
#include "support/ReadFile.h"
#include "script/BuiltinScript.h"
#include "support/ScriptProbe.h"
#include "support/TestWindow.h"

using namespace irr;
namespace fs = std::filesystem;

namespace {

// Keeps the engine's log lines instead of printing them.
struct LogLines : IEventReceiver
{
    // Returning true marks a log event as handled, so the engine does not go on to print it; every
    // other event is turned down with false and takes its usual course.
    bool OnEvent(const SEvent& event) override
    {
        if (event.EventType != EET_LOG_TEXT_EVENT)
            return false;
        lines.push_back(event.LogEvent.Text);
        return true;
    }
    // Matches whole lines, so a message that differs in its path or its reason is not counted.
    int count(const std::string& line) const { return int(std::count(lines.begin(), lines.end(), line)); }
    std::vector<std::string> lines;
};

// Relies on the body's user pointer holding its scene node; the result is null when the node's
// first material has no texture.
video::ITexture* textureOf(const btRigidBody* body)
{
    return static_cast<scene::ISceneNode*>(body->getUserPointer())->getMaterial(0).getTexture(0);
}

class TextureCacheTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window.isReady());
        // The process id and the test's name keep runs at the same time out of each other's
        // folder.
        folder = fs::temp_directory_path()
                 / ("stackora-texture-cache-test-" + std::to_string(::getpid()) + "-"
                    + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        previous = window.device->getEventReceiver();
        window.device->setEventReceiver(&log);
    }
    void TearDown() override
    {
        // `log` is declared after `window` and so destroyed before it; without this the device
        // would be left with a pointer to a dead receiver.
        window.device->setEventReceiver(previous);
        fs::remove_all(folder);
    }

    // Adds `count` boxes textured with `path`; their textures.
    std::vector<video::ITexture*> boxes(const std::string& path, int count = 1)
    {
        std::vector<video::ITexture*> textures;
        for (int i = 0; i < count; ++i) {
            const std::string call = "o:addCube( 0, 0, 0, 1, 1, 1, 0, '" + path + "')";
            EXPECT_EQ(runChunk(window, call.c_str()), "");
            // The box just made is taken to be the last in the list, so each texture is read
            // before the next box is added.
            textures.push_back(textureOf(*window.bodies.getLast()));
        }
        return textures;
    }

    // What the driver holds: its textures and their pixels at 4 bytes each.
    std::pair<u32, std::size_t> driverHolds() const
    {
        std::size_t bytes = 0;
        for (u32 i = 0; i < window.driver->getTextureCount(); ++i)
            bytes += std::size_t(window.driver->getTextureByIndex(i)->getOriginalSize().getArea()) * 4;
        return {window.driver->getTextureCount(), bytes};
    }

    int linesStartingWith(const std::string& start) const
    {
        return int(std::count_if(log.lines.begin(), log.lines.end(),
                                 [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
    }

    IrrlichtWindow window;
    LogLines log;
    IEventReceiver* previous = nullptr;
    fs::path folder;
};

} // namespace

TEST_F(TextureCacheTest, EverySpellingOfAPathGivesTheEnginesTexture)
{
    video::ITexture* wall = window.driver->getTexture("./media/wall.jpg");
    ASSERT_NE(wall, nullptr);
    // Kept across a reset: a caller that keeps a texture grabs it.
    wall->grab();
    window.resetScene();
    for (const std::string& path : {std::string("./media/wall.jpg"), std::string("media/wall.jpg"),
                                    std::string("media/../media/./wall.jpg"), fs::absolute("media/wall.jpg").string()}) {
        SCOPED_TRACE(path);
        for (video::ITexture* texture : boxes(path, 3))
            EXPECT_EQ(texture, wall);
    }
    wall->drop();
}

TEST_F(TextureCacheTest, AMissingFileIsLoggedOnceAndLookedForAgainAfterAReset)
{
    const std::string path = (folder / "late.bmp").string();
    window.resetScene();
    for (video::ITexture* texture : boxes(path, 50))
        EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(log.count("Could not open file of texture: " + path + ": No such file or directory"), 1) <<
        testing::PrintToString(log.lines);

    // Made now, it shows from the next reset on, as F5 of a script does.
    fs::copy_file("media/wall.bmp", path);
    // The file exists by now, but the miss found by the first 50 boxes still holds.
    EXPECT_EQ(boxes(path)[0], nullptr);
    window.resetScene();
    video::ITexture* late = boxes(path)[0];
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late, window.driver->getTexture(path.c_str()));
    // Still one line in all: the box made before the reset added none, and the lookup after it
    // found the file.
    EXPECT_EQ(log.count("Could not open file of texture: " + path + ": No such file or directory"), 1);
}

namespace {

// The bytes this process has read from files so far.
std::uint64_t bytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    while (io >> name >> value)
        if (name == "rchar:")
            return value;
    return 0;
}

} // namespace

// A file is refused by what it is: no other spelling of its path, link or
// reset reads it again, until it changes.
TEST_F(TextureCacheTest, ARefusedFileIsReadOnceWhateverItsPathSaysAndAgainOnceItChanges)
{
    const std::size_t size = std::size_t(16) << 20;
    const fs::path big = folder / "big.so";
    {
        std::ofstream out(big, std::ios::binary);
        out << std::string(size, '\x7f');
    }
    fs::create_symlink(big, folder / "link.png");
    fs::create_hard_link(big, folder / "hard.jpg");
    const std::string dir = folder.string(), name = folder.filename().string();
    std::vector<std::string> spellings = {dir + "/big.so", dir + "//big.so", dir + "/./big.so",
                                          dir + "/../" + name + "/big.so", dir + "/link.png", dir + "/hard.jpg"};
    for (int i = 2; i < 40; ++i)
        spellings.push_back(dir + std::string(std::size_t(i), '/') + "big.so");
    const std::uint64_t before = bytesRead();
    for (const std::string& path : spellings) {
        window.resetScene();
        EXPECT_EQ(boxes(path)[0], nullptr);
    }
    const std::uint64_t read = bytesRead() - before;
    EXPECT_GE(read, size);
    EXPECT_LT(read, 2 * size) << "read " << read / size << " times";
    EXPECT_EQ(linesStartingWith("Could not load texture: "), int(spellings.size()));

    // Made an image, it is read and shown.
    fs::remove(big);
    fs::copy_file("media/wall.bmp", big);
    window.resetScene();
    EXPECT_NE(boxes(dir + "/link.png")[0], nullptr);
}

// Textures of 4096 x 4096, 64 MiB each: a scene takes four, and each F5 of
// a script with new ones lets go of the old.
TEST_F(TextureCacheTest, WhatTheTexturesOfAScenesHoldIsBoundedOverManyRuns)
{
    const std::string png = images::png(4096, 4096, images::PngKind{PNG_COLOR_TYPE_GRAY, 1, false, false});
    const std::size_t perTexture = std::size_t(4096) * 4096 * 4;
    const int perScene = int(maxSceneTextureBytes / perTexture);
    ASSERT_EQ(perScene, 4);
    const std::pair<u32, std::size_t> atStart = driverHolds();
    std::string firstScript;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        std::string script = "o = Stackora( IrrWindow)\no:resetScene()\n";
        for (int i = 0; i < 20; ++i) {
            const fs::path path = folder / ("big-" + std::to_string(run) + "-" + std::to_string(i) + ".png");
            std::ofstream(path, std::ios::binary) << png;
            script += "o:addCube( " + std::to_string(2 * i) + ", 0, 0, 1, 1, 1, 0, '" + path.string() + "')\n";
        }
        log.lines.clear();
        runScript(window, script.c_str());
        ASSERT_EQ(window.bodies.size(), 20u);
        int textured = 0;
        for (const btRigidBody* body : window.bodies)
            textured += textureOf(body) != nullptr;
        EXPECT_EQ(textured, perScene);
        EXPECT_EQ(linesStartingWith("Loaded texture: "), perScene);
        EXPECT_EQ(linesStartingWith("Could not load texture: "), 20 - perScene);
        EXPECT_EQ(log.count("Could not load texture: " + (folder / ("big-" + std::to_string(run) + "-19.png")).string()
                            + ": the scene's textures would hold more than 256 MiB"),
                  1);
        EXPECT_LE(window.textures.sceneBytes(), maxSceneTextureBytes);
        // This scene's and, until the next reset, the last one's.
        const std::pair<u32, std::size_t> holds = driverHolds();
        EXPECT_LE(holds.first, atStart.first + 2 * perScene);
        EXPECT_LE(holds.second, atStart.second + 2 * maxSceneTextureBytes);
        window.drawFrame();
        if (run == 0)
            firstScript = script;
    }

    // The checker's null driver keeps no pixels; it refuses the same bodies'.
    IrrlichtWindow console(video::EDT_NULL);
    const ScriptReport report = checkScript(console, "big.lua", firstScript, 0);
    ASSERT_EQ(report.warnings.size(), std::size_t(20 - perScene));
    EXPECT_EQ(report.warnings.back(), "big.lua:22: warning: body drawn untextured: Could not load texture: "
                                          + (folder / "big-0-19.png").string()
                                          + ": the scene's textures would hold more than 256 MiB");
}

// A reset lets go only of what nothing else holds: the font's texture, one
// a caller grabbed, and those of the scene just cleared stay.
TEST_F(TextureCacheTest, AResetKeepsTheTexturesThatAreStillUsed)
{
    gui::IGUIFont* font = window.gui->getSkin()->getFont();
    ASSERT_NE(font, nullptr);
    std::vector<video::ITexture*> fontTextures;
    for (u32 i = 0; i < window.driver->getTextureCount(); ++i) {
        video::ITexture* texture = window.driver->getTextureByIndex(i);
        if (std::string(texture->getName().getPath().c_str()).find("fontcourier") != std::string::npos)
            fontTextures.push_back(texture);
    }
    ASSERT_FALSE(fontTextures.empty());
    const core::stringw start = composeBuiltinScript();

    const fs::path own = folder / "own.bmp";
    fs::copy_file("media/wall.bmp", own);
    video::ITexture* grabbed = boxes(own.string())[0];
    ASSERT_NE(grabbed, nullptr);
    grabbed->grab();

    runScript(window, start.c_str());
    ASSERT_EQ(window.bodies.size(), 81u);
    std::vector<video::ITexture*> used;
    for (const btRigidBody* body : window.bodies)
        used.push_back(textureOf(body));
    log.lines.clear();
    // F5 again, and a script that resets twice: nothing is loaded again.
    runScript(window, start.c_str());
    runScript(window, (core::stringw(L"o = Stackora( IrrWindow)\no:resetScene()\n") + start).c_str());
    EXPECT_EQ(linesStartingWith("Loaded texture: "), 0) << testing::PrintToString(log.lines);
    std::vector<video::ITexture*> again;
    for (const btRigidBody* body : window.bodies)
        again.push_back(textureOf(body));
    EXPECT_EQ(again, used);

    // A scene of other textures, then another: the first scene's are gone,
    // the font's and the grabbed one are not.
    boxes("./media/wall.bmp");
    window.resetScene();
    boxes("./media/rockwall.png");
    window.resetScene();
    EXPECT_EQ(window.driver->findTexture(window.device->getFileSystem()->getAbsolutePath(own.c_str())), grabbed);
    for (video::ITexture* texture : fontTextures)
        EXPECT_EQ(window.driver->findTexture(texture->getName()), texture);
    for (u32 i = 0; i < window.driver->getTextureCount(); ++i) {
        const std::string name = window.driver->getTextureByIndex(i)->getName().getPath().c_str();
        EXPECT_EQ(name.find("structure.jpg"), std::string::npos) << name;
    }
    window.drawFrame();
    EXPECT_EQ(window.gui->getSkin()->getFont(), font);
    grabbed->drop();
}

// No file has a path longer than PATH_MAX - 1 bytes: such a path is
// refused before it is copied, and logged by its start, once a scene.
TEST_F(TextureCacheTest, APathLongerThanAnyFilesIsRefusedAndLoggedCutShort)
{
    const std::string file = "media/wall.jpg";
    auto padded = [&](std::size_t length) { return "." + std::string(length - 1 - file.size(), '/') + file; };
    ASSERT_EQ(padded(maxTexturePathBytes).size(), maxTexturePathBytes);
    const std::string refusal = "...: longer than 4095 bytes, which no path of a file is";
    EXPECT_NE(boxes(padded(maxTexturePathBytes))[0], nullptr);
    EXPECT_EQ(boxes(padded(maxTexturePathBytes + 1), 3)[2], nullptr);
    EXPECT_EQ(log.count("Could not open file of texture: " + padded(maxTexturePathBytes + 1).substr(0, 200) + refusal),
              1);

    // 16 MiB paths, 20 of them: each body is made, untextured; the log
    // gets one short line for each start of a path.
    log.lines.clear();
    EXPECT_EQ(runChunk(window, "local x = 'x'\n"
                               "for k = 1, 24 do x = x .. x end\n"
                               "local slashes = ''\n"
                               "for i = 1, 20 do\n"
                               "  slashes = slashes .. '/'\n"
                               "  o:addCube( 0, 0, 0, 1, 1, 1, 0, slashes .. x)\n"
                               "  o:addSphere( 0, 0, 0, 1, 0, slashes .. x)\n"
                               "end"),
              "");
    int untextured = 0;
    for (const btRigidBody* body : window.bodies)
        untextured += textureOf(body) == nullptr;
    EXPECT_EQ(untextured, 3 + 40);
    EXPECT_EQ(linesStartingWith("Could not open file of texture: "), 20);
    for (const std::string& line : log.lines)
        EXPECT_LT(line.size(), 300u);
}
