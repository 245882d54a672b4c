#include "texture/TextureCache.h"

#include <vector>

#include "texture/ImageCheck.h"

using namespace irr;

namespace {

// The engine's loader for the format, looked for as the engine looks: the
// loader added last first. It is chosen by the checked bytes, not by the
// file's name, so that no other loader ever reads them.
video::IImageLoader* loaderFor(video::IVideoDriver* driver, ImageFormat format)
{
    const io::path example = format == ImageFormat::png ? "example.png"
                             : format == ImageFormat::jpeg ? "example.jpg"
                                                           : "example.bmp";
    for (u32 i = driver->getImageLoaderCount(); i-- > 0;) {
        video::IImageLoader* loader = driver->getImageLoader(i);
        if (loader && loader->isALoadableFileExtension(example))
            return loader;
    }
    return nullptr;
}

} // namespace

void TextureCache::useEngine(io::IFileSystem* fileSystem, ILogger* logger)
{
    files = fileSystem;
    log = logger;
}

video::ITexture* TextureCache::texture(video::IVideoDriver* current, const io::path& path)
{
    if (!files || !log)
        return nullptr;
    if (current != driver) {
        byPath.clear();
        driver = current;
    }
    key.assign(path.c_str());
    const auto known = byPath.find(key);
    if (known != byPath.end())
        return known->second;
    video::ITexture* found = load(path);
    byPath.emplace(key, found);
    return found;
}

void TextureCache::clear()
{
    byPath.clear();
}

video::ITexture* TextureCache::load(const io::path& path)
{
    // As IVideoDriver::getTexture looks: by the absolute path, then by the
    // path as given.
    const io::path absolute = files->getAbsolutePath(path);
    if (video::ITexture* cached = driver->findTexture(absolute))
        return cached;
    if (video::ITexture* cached = driver->findTexture(path))
        return cached;

    std::vector<unsigned char> bytes;
    std::string problem;
    if (!readImageFile(path.c_str(), bytes, problem)) {
        refuse("Could not open file of texture", path, problem);
        return nullptr;
    }
    const ImageCheck check = checkImage(bytes.data(), bytes.size());
    video::IImageLoader* loader = check.sane() ? loaderFor(driver, check.format) : nullptr;
    if (!loader) {
        refuse("Could not load texture", path, check.sane() ? "no loader for its format" : check.problem);
        return nullptr;
    }
    // Exactly the checked bytes go to the loader, under the name the engine
    // would give the texture.
    io::IReadFile* file = files->createMemoryReadFile(bytes.data(), s32(bytes.size()), absolute);
    video::IImage* image = file ? loader->loadImage(file) : nullptr;
    if (file)
        file->drop();
    video::ITexture* loaded = image ? driver->addTexture(absolute, image) : nullptr;
    if (image)
        image->drop();
    if (loaded)
        log->log("Loaded texture", absolute.c_str(), ELL_INFORMATION);
    else
        refuse("Could not load texture", path, "the engine's loader failed");
    return loaded;
}

void TextureCache::refuse(const char* what, const io::path& path, const std::string& why)
{
    log->log(what, (std::string(path.c_str()) + ": " + why).c_str(), ELL_WARNING);
}
