// What the texture check and the path cache cost next to the engine alone.
//
// In the OpenGL window, side by side and alternately, from the same state:
// - load: a shipped texture's first load through the window's texture cache
//   (the file read once and checked; a PNG or JPEG decoded by the check
//   into the engine's image, a BMP then decoded by the engine from memory)
//   against IVideoDriver::getTexture loading the same file unchecked; and
//   the check alone against that load;
// - lookup: a body's texture for a path already loaded, from the cache
//   against IVideoDriver::getTexture, which resolves the path on the file
//   system each time.
// Output: one line per figure, name=value pairs; ratios are the median of
// the paired ratios. Run from the build folder, where ./media lies.

#include <irrlicht.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/IrrlichtWindow.h"
#include "bench/Measure.h"
#include "texture/ImageCheck.h"

using namespace irr;

namespace {

const char* const shipped[] = {"./media/wall.jpg", "./media/structure.jpg", "./media/rockwall.png", "./media/wall.bmp"};

void forget(IrrlichtWindow& window, const char* path)
{
    window.textures.startScene();
    if (video::ITexture* texture = window.driver->findTexture(window.device->getFileSystem()->getAbsolutePath(path)))
        window.driver->removeTexture(texture);
}

void measureLoads(IrrlichtWindow& window, const char* driverName, int repetitions)
{
    for (const char* path : shipped) {
        std::vector<double> program, engine, check;
        for (int i = 0; i < repetitions; ++i) {
            forget(window, path);
            double start = now();
            window.driver->getTexture(path);
            engine.push_back(now() - start);

            forget(window, path);
            start = now();
            window.textures.texture(window.driver, path);
            program.push_back(now() - start);

            std::vector<unsigned char> bytes;
            std::string problem;
            start = now();
            readImageFile(path, bytes, problem);
            checkImage(bytes.data(), bytes.size());
            check.push_back(now() - start);
        }
        std::printf("texture=%s driver=%s load_ratio=%.3f check_ratio=%.3f program_ms=%.3f engine_ms=%.3f check_ms=%.3f\n", path, driverName,
                    medianRatio(program, engine), medianRatio(check, engine), median(program) * 1e3,
                    median(engine) * 1e3, median(check) * 1e3);
    }
}

void measureLookups(IrrlichtWindow& window, int repetitions, int lookups)
{
    for (const char* path : shipped)
        window.textures.texture(window.driver, path);
    std::vector<double> program, engine;
    for (int i = 0; i < repetitions; ++i) {
        double start = now();
        for (int n = 0; n < lookups; ++n)
            window.driver->getTexture(shipped[n % 4]);
        engine.push_back(now() - start);

        start = now();
        for (int n = 0; n < lookups; ++n)
            window.textures.texture(window.driver, shipped[n % 4]);
        program.push_back(now() - start);
    }
    std::printf("lookups=%d lookup_ratio=%.4f program_us=%.4f engine_us=%.4f\n", lookups, medianRatio(program, engine),
                median(program) / lookups * 1e6, median(engine) / lookups * 1e6);
}

} // namespace

// With the null driver a load is the decoding alone, as in the console's
// checker; in the OpenGL window it includes making the OpenGL texture.
int main()
{
    std::printf("# texture loads and lookups, program against the engine alone; times are medians\n");
    {
        IrrlichtWindow window(video::EDT_NULL);
        if (!window.isReady())
            return 1;
        window.resetScene(); // no node may keep a texture taken out of the driver below
        measureLoads(window, "null", 31);
    }
    IrrlichtWindow window;
    if (!window.isReady())
        return 1;
    window.device->getLogger()->setLogLevel(ELL_NONE);
    window.resetScene();
    measureLoads(window, "opengl", 31);
    measureLookups(window, 15, 16384);
    return 0;
}
