// Bodies find their texture by path: each distinct path is resolved and its
// file read once until the next reset, and gives the engine's texture.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ReadFile.h"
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

    IrrlichtWindow window;
    LogLines log;
    IEventReceiver* previous = nullptr;
    fs::path folder;
};

} // namespace

TEST_F(TextureCacheTest, EverySpellingOfAPathGivesTheEnginesTexture)
{
    // Loaded through the engine first, so that the 12 boxes below, four spellings times three, can
    // be compared with it by pointer.
    video::ITexture* wall = window.driver->getTexture("./media/wall.jpg");
    ASSERT_NE(wall, nullptr);
    for (const std::string& path : {std::string("./media/wall.jpg"), std::string("media/wall.jpg"),
                                    std::string("media/../media/./wall.jpg"), fs::absolute("media/wall.jpg").string()}) {
        SCOPED_TRACE(path);
        for (video::ITexture* texture : boxes(path, 3))
            EXPECT_EQ(texture, wall);
    }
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
