// Draws the media the sandbox reads from ./media: the GUI font and the four
// textures. Usage: make_media <monospace .ttf> <output folder>
// The same inputs give the same bytes every time.
#include <irrlicht.h>

#include <cstdio>
#include <string>

#include "FontSheet.h"
#include "Textures.h"

using namespace irr;

namespace {

constexpr u32 kJpegQuality = 92;

// Takes over the caller's reference to the image and drops it whether or not the file was written.
// A null image counts as a failure, so a draw function's result can be passed straight in.
bool write(video::IVideoDriver* driver, video::IImage* image, const std::string& path, u32 param = 0)
{
    if (!image) {
        std::fprintf(stderr, "make_media: nothing drawn for %s\n", path.c_str());
        return false;
    }
    const bool written = driver->writeImageToFile(image, path.c_str(), param);
    image->drop();
    if (!written)
        std::fprintf(stderr, "make_media: cannot write %s\n", path.c_str());
    return written;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_media <monospace .ttf> <output folder>\n");
        return 2;
    }
    const std::string fontFile = argv[1];
    const std::string folder = std::string(argv[2]) + "/";

    SIrrlichtCreationParameters parameters;
    // The null driver opens no window, yet it can still create images in memory and write them to
    // files.
    parameters.DriverType = video::EDT_NULL;
    parameters.LoggingLevel = ELL_NONE;
    IrrlichtDevice* device = createDeviceEx(parameters);
    if (!device) {
        std::fprintf(stderr, "make_media: the engine's null device did not start\n");
        return 1;
    }
    video::IVideoDriver* driver = device->getVideoDriver();

    std::string error;
    video::IImage* font = drawFontSheet(driver, fontFile.c_str(), error);
    if (!font)
        std::fprintf(stderr, "make_media: %s\n", error.c_str());

    // A null font goes through here too: it makes ok false, and the textures are still drawn.
    bool ok = write(driver, font, folder + "fontcourier.bmp");
    // The write stands left of && so that an earlier failure cannot short-circuit it and skip this
    // file.
    ok = write(driver, drawFloorTiles(driver), folder + "wall.jpg", kJpegQuality) && ok;
    ok = write(driver, drawStoneBlocks(driver), folder + "rockwall.png") && ok;
    ok = write(driver, drawCrate(driver), folder + "structure.jpg", kJpegQuality) && ok;
    ok = write(driver, drawBallPattern(driver), folder + "wall.bmp") && ok;

    // The driver belongs to the device, so this comes after the last write.
    device->drop();
    return ok ? 0 : 1;
}
