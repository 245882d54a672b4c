// Texture paths come from scripts: whatever lies at a path, the body is
// made, and it is drawn untextured unless the file is a sane image. Valid
// images give exactly the texture the engine makes of them.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/ImageFiles.h"
#include "support/ReadFile.h"
#include "support/ScriptProbe.h"
#include "support/TestWindow.h"

using namespace irr;
namespace fs = std::filesystem;

namespace {

// A fresh folder for the files of one test.
class TextureFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        // A texture read that blocks would hang the test for good.
        alarm(400);
        folder = fs::temp_directory_path()
                 / ("stackora-texture-test-" + std::to_string(::getpid()) + "-"
                    + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        fs::remove_all(folder);
        alarm(0);
    }

    fs::path put(const std::string& name, const std::string& bytes)
    {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    }

    fs::path folder;
};

video::ITexture* textureOf(const btRigidBody* body)
{
    return static_cast<scene::ISceneNode*>(body->getUserPointer())->getMaterial(0).getTexture(0);
}

// Makes one box textured with `path` in a new scene; its texture.
video::ITexture* boxTexturedWith(IrrlichtWindow& window, const fs::path& path)
{
    const std::string script = "o:resetScene()\no:addCube( 0, 0, 0, 1, 1, 1, 0, '" + path.string() + "')\n";
    EXPECT_EQ(runChunk(window, script.c_str()), "");
    EXPECT_EQ(window.bodies.size(), 1u);
    return window.bodies.empty() ? nullptr : textureOf(*window.bodies.begin());
}

struct Crafted
{
    const char* name;
    std::function<void(const fs::path&)> make;
    bool textured;
    const char* refusal; // the start of the window's line, and after the path
    const char* why;
};

void write(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Each was reproduced against the engine's loaders; the comment says what
// it did to the program.
const std::vector<Crafted>& craftedFiles()
{
    static const std::vector<Crafted> files = {
        // 4 GB of memory, then SIGSEGV.
        {"x.wal", [](const fs::path& p) { write(p, ""); }, false, "Could not load texture",
         "not a PNG, JPEG or BMP image"},
        // std::bad_alloc.
        {"folder.jpg", [](const fs::path& p) { fs::create_directory(p); }, false, "Could not open file of texture",
         "a directory"},
        // SIGSEGV.
        {"huge.bmp",
         [](const fs::path& p) { write(p, images::bmpHeader({60000, 60000}) + std::string(64, '\x7f')); }, false,
         "Could not load texture", "larger than 8192 pixels on a side or 4096 x 4096 in all"},
        // abort.
        {"huge.tga", [](const fs::path& p) { write(p, images::tgaHeader(65535, 65535) + std::string(64, '\x7f')); },
         false, "Could not load texture", "not a PNG, JPEG or BMP image"},
        // Blocks for ever.
        {"pipe.png", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false,
         "Could not open file of texture", "not a regular file"},
        // A heap over-read (seen under AddressSanitizer).
        {"cut.jpg", [](const fs::path& p) { write(p, readFile("media/wall.jpg").substr(0, 2000)); }, false,
         "Could not load texture", "the data ends too early"},
        // The engine's loader reads the rows of a 16-bit BMP of odd width
        // out of place and past its buffer (seen under AddressSanitizer).
        {"odd.bmp", [](const fs::path& p) { write(p, images::bmp(37, 23, 16)); }, false, "Could not load texture",
         "a 16-bit BMP of odd width, which is not read"},
        // A link to a good file is followed.
        {"link.jpg", [](const fs::path& p) { fs::create_symlink(fs::absolute("media/wall.jpg"), p); }, true, "", ""},
    };
    return files;
}

// The line the window's log gets for the file in `folder`; empty for one
// that is shown.
std::string refusalLine(const Crafted& file, const fs::path& folder)
{
    return *file.refusal ? std::string(file.refusal) + ": " + (folder / file.name).string() + ": " + file.why : "";
}

} // namespace

TEST_F(TextureFiles, AFileThatIsNoSaneImageLeavesItsBodyUntexturedInTheWindow)
{
    IrrlichtWindow window;
    ASSERT_TRUE(window.isReady());
    // Kept across the resets below, so grabbed: a reset lets go of what
    // only the driver holds.
    video::ITexture* wall = window.driver->getTexture("./media/wall.jpg");
    ASSERT_NE(wall, nullptr);
    wall->grab();
    for (const Crafted& file : craftedFiles()) {
        SCOPED_TRACE(file.name);
        file.make(folder / file.name);
        video::ITexture* texture = boxTexturedWith(window, folder / file.name);
        EXPECT_EQ(texture, file.textured ? wall : nullptr);
        EXPECT_EQ(window.textures.lastRefused(), refusalLine(file, folder));
        window.drawFrame();
    }
    wall->drop();
}

// The checker warns of the body at its line, with the window's reason.
TEST_F(TextureFiles, AFileThatIsNoSaneImageLeavesItsBodyUntexturedInTheChecker)
{
    for (const Crafted& file : craftedFiles()) {
        SCOPED_TRACE(file.name);
        file.make(folder / file.name);
        put("scene.lua", std::string("o = Stackora( IrrWindow)\no:resetScene()\no:addCube( 0, 0, 0, 1, 1, 1, 0, '")
                             + (folder / file.name).string() + "')\n");
        const std::string command = "cd '" + folder.string() + "' && timeout 120 env -u DISPLAY '" STACKORA_CHECK
                                    "' --seconds 0 scene.lua >out.txt 2>err.txt";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::string summary = "scene.lua: 1 body made; after 0 s: at rest, within 1000 on every axis";
        EXPECT_EQ(readFile(folder / "out.txt"),
                  file.textured ? summary + "\n"
                                : "scene.lua:3: warning: body drawn untextured: " + refusalLine(file, folder) + "\n"
                                      + summary + "; 1 warning\n");
        EXPECT_EQ(readFile(folder / "err.txt"), "");
    }
}

// Byte-mutants of the shipped media, from a fixed seed: a mutant that
// crashes the engine's loaders, or reads past their buffers under
// AddressSanitizer, ends the test.
TEST_F(TextureFiles, MutantsOfTheShippedMediaLoadOrLeaveTheirBodyUntextured)
{
    IrrlichtWindow window;
    ASSERT_TRUE(window.isReady());
    std::mt19937 random(20261220);
    const int mutantsPerFile = 100;
    int loaded = 0, refused = 0;
    for (const char* name : {"wall.jpg", "structure.jpg", "rockwall.png", "wall.bmp"}) {
        const std::string original = readFile(fs::path("media") / name);
        ASSERT_FALSE(original.empty()) << name;
        const bool png = fs::path(name).extension() == ".png";
        for (int i = 0; i < mutantsPerFile; ++i) {
            std::string bytes = original;
            auto anywhere = [&] { return std::size_t(random() % bytes.size()); };
            auto inHeaders = [&] { return std::size_t(random() % std::min<std::size_t>(bytes.size(), 640)); };
            switch (random() % 4) {
            case 0: // cut short
                bytes.resize(anywhere());
                break;
            case 1: // bytes changed anywhere
                for (int n = 1 + random() % 8; n > 0; --n)
                    bytes[anywhere()] = static_cast<char>(random());
                break;
            case 2: // bytes changed among the headers
                for (int n = 1 + random() % 3; n > 0; --n)
                    bytes[inHeaders()] = static_cast<char>(random());
                break;
            default: { // an extreme 16- or 32-bit value among the headers
                static const std::uint32_t extremes[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF};
                const std::uint32_t value = extremes[random() % 7];
                const std::size_t at = inHeaders();
                for (std::size_t b = 0; b < 4 && at + b < bytes.size(); ++b)
                    bytes[at + b] = static_cast<char>(random() % 2 ? value >> (8 * b) : value >> (24 - 8 * b));
            }
            }
            if (png && random() % 2)
                images::fixPngCrcs(bytes);
            const fs::path path = put(std::to_string(i) + "-" + name, bytes);
            SCOPED_TRACE(path.filename().string());
            video::ITexture* texture = boxTexturedWith(window, path);
            if (!texture) {
                ++refused;
                continue;
            }
            ++loaded;
            EXPECT_LE(texture->getOriginalSize().Width, 8192u);
            EXPECT_LE(texture->getOriginalSize().Height, 8192u);
            window.resetScene();
            window.driver->removeTexture(texture);
        }
    }
    std::printf("mutants: %d loaded, %d left untextured\n", loaded, refused);
    // The mutation reaches past the first check in both ways.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

namespace {

struct Valid
{
    std::string name;
    std::string bytes;
};

std::vector<Valid> validImages()
{
    using images::PngKind;
    using images::JpegKind;
    const int w = 37, h = 23; // odd, so that rows are padded
    std::vector<Valid> valid = {
        {"grey1.png", images::png(w, h, PngKind{PNG_COLOR_TYPE_GRAY, 1, false, false})},
        {"grey2.png", images::png(w, h, PngKind{PNG_COLOR_TYPE_GRAY, 2, false, false})},
        {"grey4.png", images::png(w, h, PngKind{PNG_COLOR_TYPE_GRAY, 4, false, true})},
        {"grey8.png", images::png(w, h, PngKind{PNG_COLOR_TYPE_GRAY, 8, false, false})},
        {"grey16.png", images::png(w, h, PngKind{PNG_COLOR_TYPE_GRAY, 16, false, true})},
        {"greyalpha8.png", images::png(w, h, PngKind{PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false})},
        {"greyalpha16.png", images::png(w, h, PngKind{PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, false})},
        {"palette1.png", images::png(w, h, PngKind{PNG_COLOR_TYPE_PALETTE, 1, false, false})},
        {"palette2.png", images::png(w, h, PngKind{PNG_COLOR_TYPE_PALETTE, 2, false, true})},
        {"palette4.png", images::png(w, h, PngKind{PNG_COLOR_TYPE_PALETTE, 4, true, false})},
        {"palette8.png", images::png(w, h, PngKind{PNG_COLOR_TYPE_PALETTE, 8, false, true})},
        {"rgb8.png", images::png(w, h, PngKind{PNG_COLOR_TYPE_RGB, 8, false, false})},
        {"rgb8-trns.png", images::png(w, h, PngKind{PNG_COLOR_TYPE_RGB, 8, false, true})},
        {"rgb8-interlaced.png", images::png(w, h, PngKind{PNG_COLOR_TYPE_RGB, 8, true, false})},
        {"rgb16.png", images::png(w, h, PngKind{PNG_COLOR_TYPE_RGB, 16, false, false})},
        {"rgba8.png", images::png(w, h, PngKind{PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false})},
        {"rgba16.png", images::png(w, h, PngKind{PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false})},
        {"grey.jpg", images::jpeg(w, h, JpegKind{1, false, false})},
        {"rgb420.jpg", images::jpeg(w, h, JpegKind{3, false, false})},
        {"rgb444.jpeg", images::jpeg(w, h, JpegKind{3, false, true})},
        {"progressive.jpg", images::jpeg(w, h, JpegKind{3, true, false})},
        {"cmyk.jpg", images::jpeg(w, h, JpegKind{4, false, true})},
        {"mono.bmp", images::bmp(w, h, 1, 2)},
        {"sixteen.bmp", images::bmp(w, h, 4, 16)},
        {"palette256.bmp", images::bmp(w, h, 8, 256)},
        {"palette5.bmp", images::bmp(w, h, 8, 5)},
        {"high.bmp", images::bmp(w + 1, h, 16)}, // of odd width: see the crafted files
        {"true.bmp", images::bmp(w, h, 24)},
        {"v5header.bmp", images::bmp(w, h, 24, 0, 124)},
        {"alpha.BMP", images::bmp(w, h, 32)},
        // Named for another format, or for none.
        {"png-named.jpg", images::png(w, h, PngKind{PNG_COLOR_TYPE_RGB, 8, false, false})},
        {"7", images::bmp(w, h, 24)},
    };
    for (const char* name : {"wall.jpg", "structure.jpg", "rockwall.png", "wall.bmp"})
        valid.push_back({name, readFile(fs::path("media") / name)});
    // And of random kinds, sizes and gammas, from a fixed seed.
    std::mt19937 random(20261230);
    static const PngKind pngKinds[] = {
        {PNG_COLOR_TYPE_GRAY, 1, false, false},    {PNG_COLOR_TYPE_GRAY, 4, true, true},
        {PNG_COLOR_TYPE_GRAY, 8, false, true},     {PNG_COLOR_TYPE_GRAY, 16, true, false},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 8, true, false}, {PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
        {PNG_COLOR_TYPE_PALETTE, 2, true, true},   {PNG_COLOR_TYPE_PALETTE, 8, false, false},
        {PNG_COLOR_TYPE_RGB, 8, true, true},       {PNG_COLOR_TYPE_RGB, 16, false, true},
        {PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false}, {PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
    };
    for (int i = 0; i < 48; ++i) {
        const int width = 1 + int(random() % 70), height = 1 + int(random() % 70);
        const std::string name = "random-" + std::to_string(i);
        if (i % 2 == 0) {
            std::string png = images::png(width, height, pngKinds[random() % std::size(pngKinds)]);
            const unsigned gamma = random() % 3;
            if (gamma == 1) // a file gamma of 0.2 to 1.2
                png = images::withPngChunk(png, "gAMA", [&] {
                    const std::uint32_t g = 20000 + random() % 100000;
                    return std::string{char(g >> 24), char(g >> 16), char(g >> 8), char(g)};
                }());
            else if (gamma == 2)
                png = images::withPngChunk(png, "sRGB", std::string(1, char(random() % 4)));
            valid.push_back({(name + ".png").c_str(), png});
        } else {
            JpegKind kind{random() % 4 ? 3 : 1, random() % 2 == 0, random() % 3 == 0};
            if (kind.components == 3 && random() % 2) {
                kind.lumaWide = 1 + int(random() % 2);
                kind.lumaHigh = 1 + int(random() % 2);
            }
            valid.push_back({(name + ".jpg").c_str(), images::jpeg(width, height, kind)});
        }
    }
    return valid;
}

// Counts the images the engine's loader for one format makes.
class CountingLoader : public video::IImageLoader
{
public:
    explicit CountingLoader(video::IImageLoader* engines) : engines(engines) { engines->grab(); }
    ~CountingLoader() override { engines->drop(); }
    bool isALoadableFileExtension(const io::path& filename) const override
    {
        return engines->isALoadableFileExtension(filename);
    }
    bool isALoadableFileFormat(io::IReadFile* file) const override { return engines->isALoadableFileFormat(file); }
    video::IImage* loadImage(io::IReadFile* file) const override
    {
        ++loads;
        return engines->loadImage(file);
    }
    mutable int loads = 0;

private:
    video::IImageLoader* engines;
};

// Puts a counting loader before the engine's own for each of the formats.
std::vector<CountingLoader*> countLoads(video::IVideoDriver* driver)
{
    std::vector<CountingLoader*> counting;
    for (const char* example : {"a.png", "a.jpg", "a.bmp"})
        for (u32 i = driver->getImageLoaderCount(); i-- > 0;)
            if (driver->getImageLoader(i)->isALoadableFileExtension(example)) {
                counting.push_back(new CountingLoader(driver->getImageLoader(i)));
                break;
            }
    for (CountingLoader* loader : counting) {
        driver->addExternalImageLoader(loader);
        loader->drop();
    }
    return counting;
}

int loadsOf(const std::vector<CountingLoader*>& loaders)
{
    int loads = 0;
    for (const CountingLoader* loader : loaders)
        loads += loader->loads;
    return loads;
}

// The texture's pixels, as the driver gives them back.
std::vector<unsigned char> pixelsOf(video::ITexture* texture)
{
    const void* pixels = texture->lock(video::ETLM_READ_ONLY);
    if (!pixels)
        return {};
    const auto* bytes = static_cast<const unsigned char*>(pixels);
    std::vector<unsigned char> copy(bytes, bytes + std::size_t(texture->getPitch()) * texture->getSize().Height);
    texture->unlock();
    return copy;
}

} // namespace

// A PNG, or a JPEG but for CMYK, is decoded once, by the check, and the
// engine gets its pixels: they must be the engine's loader's to the byte.
// The others go to the engine's loader once they are checked.
TEST_F(TextureFiles, AValidImageGivesTheTextureTheEngineMakesOfItPixelForPixel)
{
    IrrlichtWindow window;
    ASSERT_TRUE(window.isReady());
    const std::vector<CountingLoader*> loaders = countLoads(window.driver);
    ASSERT_EQ(loaders.size(), 3u);
    for (const Valid& image : validImages()) {
        SCOPED_TRACE(image.name);
        const fs::path path = put(image.name, image.bytes);
        // The engine's own way, from a copy, so that its cache does not
        // hand back the texture under test.
        fs::create_directories(folder / "copy");
        const fs::path copy = folder / "copy" / image.name;
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
        video::ITexture* engines = window.driver->getTexture(copy.c_str());
        ASSERT_NE(engines, nullptr);

        const int loadsBefore = loadsOf(loaders);
        video::ITexture* texture = boxTexturedWith(window, path);
        ASSERT_NE(texture, nullptr);
        const bool decodedByTheCheck = image.bytes[0] != 'B' && image.name != "cmyk.jpg";
        EXPECT_EQ(loadsOf(loaders) - loadsBefore, decodedByTheCheck ? 0 : 1);
        EXPECT_NE(texture, engines);
        EXPECT_EQ(texture->getName().getPath(), window.device->getFileSystem()->getAbsolutePath(path.c_str()));
        EXPECT_EQ(texture->getOriginalSize(), engines->getOriginalSize());
        EXPECT_EQ(texture->getSize(), engines->getSize());
        EXPECT_EQ(texture->getColorFormat(), engines->getColorFormat());
        EXPECT_EQ(texture->getPitch(), engines->getPitch());
        EXPECT_EQ(texture->hasAlpha(), engines->hasAlpha());
        const std::vector<unsigned char> pixels = pixelsOf(texture);
        EXPECT_FALSE(pixels.empty());
        EXPECT_TRUE(pixels == pixelsOf(engines));
        // And the engine, asked for the same path, gives the same texture.
        EXPECT_EQ(window.driver->getTexture(path.c_str()), texture);
    }
}
