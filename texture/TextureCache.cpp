#include "texture/TextureCache.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "core/Limits.h"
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

std::size_t textureBytes(const core::dimension2d<u32>& size)
{
    return std::size_t(size.Width) * size.Height * 4;
}

const std::string overBound = "the scene's textures would hold more than "
                              + std::to_string(maxSceneTextureBytes >> 20) + " MiB";

// Takes the decoder's pixels into an image of the engine's, once the
// scene's bound admits them.
class EngineImage : public PixelSink
{
public:
    EngineImage(video::IVideoDriver* driver, bool decodeHere, std::size_t room)
        : driver(driver), decodeHere(decodeHere), room(room)
    {
    }
    ~EngineImage() override
    {
        if (image)
            image->drop();
    }

    bool admit(unsigned width, unsigned height, std::string& why) override
    {
        if (textureBytes({width, height}) <= room)
            return true;
        pastTheBound = true;
        why = overBound;
        return false;
    }

    unsigned char* rows(unsigned width, unsigned height, PixelLayout layout, std::size_t& pitch) override
    {
        if (!decodeHere || image)
            return nullptr;
        image = driver->createImage(layout == PixelLayout::rgb ? video::ECF_R8G8B8 : video::ECF_A8R8G8B8,
                                    core::dimension2d<u32>(width, height));
        if (!image)
            return nullptr;
        pitch = image->getPitch();
        return static_cast<unsigned char*>(image->lock());
    }

    // The decoded image, for the caller to drop.
    video::IImage* take()
    {
        video::IImage* taken = image;
        if (taken)
            taken->unlock();
        image = nullptr;
        return taken;
    }

    bool pastTheBound = false;

private:
    video::IVideoDriver* driver;
    bool decodeHere;
    std::size_t room;
    video::IImage* image = nullptr;
};

} // namespace

std::size_t TextureCache::IdentityHash::operator()(const FileIdentity& file) const
{
    std::size_t hash = std::hash<std::uint64_t>()(file.inode);
    for (std::uint64_t part : {file.device, file.size, std::uint64_t(file.modifiedSeconds),
                               std::uint64_t(file.modifiedNanoseconds)})
        hash = hash * 1000003u ^ std::hash<std::uint64_t>()(part);
    return hash;
}

void TextureCache::useEngine(io::IFileSystem* fileSystem, ILogger* logger, const char* engineVersion)
{
    files = fileSystem;
    log = logger;
    // Proven against 1.8.5: the decoders' pixels there are the engine
    // loaders' to the byte. Elsewhere the engine decodes the checked bytes.
    decodesForTheEngine = IRRLICHT_VERSION_MAJOR == 1 && IRRLICHT_VERSION_MINOR == 8
                          && IRRLICHT_VERSION_REVISION == 5 && engineVersion
                          && std::strcmp(engineVersion, "1.8.5") == 0;
}

video::ITexture* TextureCache::texture(video::IVideoDriver* current, const io::path& path)
{
    lastRefusal = &noRefusal;
    if (!files || !log)
        return nullptr;
    if (current != driver) {
        byPath.clear();
        overlongInScene.clear();
        inScene.clear();
        kept.clear();
        made.clear();
        heldByScene = 0;
        driver = current;
    }
    if (path.size() > maxTexturePathBytes) {
        refuseOverlong(path);
        return nullptr;
    }
    key.assign(path.c_str());
    auto known = byPath.find(key);
    if (known == byPath.end()) {
        refusal.clear();
        video::ITexture* found = load(path);
        if (found && !takeIntoScene(found, path))
            found = nullptr;
        known = byPath.emplace(key, Known{found, found ? std::string() : refusal}).first;
    }
    lastRefusal = &known->second.refusal;
    return known->second.texture;
}

bool TextureCache::takeIntoScene(video::ITexture* texture, const io::path& path)
{
    if (inScene.count(texture))
        return true;
    const auto mine = made.find(texture);
    const std::size_t bytes = mine != made.end() ? mine->second.bytes : textureBytes(texture->getOriginalSize());
    if (bytes > maxSceneTextureBytes - heldByScene) {
        refuse("Could not load texture", path, overBound);
        return false;
    }
    inScene.emplace(texture, bytes);
    heldByScene += bytes;
    return true;
}

void TextureCache::startScene()
{
    lastRefusal = &noRefusal;
    byPath.clear();
    overlongInScene.clear();
    // A scene without textures, as between two resets in a row, changes
    // nothing: the next one is likely to use the last textured one's again.
    if (!inScene.empty())
        kept.swap(inScene);
    if (driver) {
        // Only what the driver still holds is looked at: a texture taken out
        // by someone else is no longer this cache's business.
        for (auto& entry : made)
            entry.second.inDriver = false;
        unused.clear();
        for (u32 i = 0; i < driver->getTextureCount(); ++i) {
            video::ITexture* texture = driver->getTextureByIndex(i);
            const auto mine = made.find(texture);
            if (mine == made.end() || texture->getName().getPath() != mine->second.name)
                continue;
            mine->second.inDriver = true;
            // The driver's own reference is the one left when no material
            // of the GUI, no font and no caller grabbed it.
            if (!kept.count(texture) && texture->getReferenceCount() == 1)
                unused.push_back(texture);
        }
        for (video::ITexture* texture : unused) {
            made.erase(texture);
            driver->removeTexture(texture);
        }
        for (auto entry = made.begin(); entry != made.end();)
            entry = entry->second.inDriver ? std::next(entry) : made.erase(entry);
    }
    inScene.clear();
    heldByScene = 0;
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

    RegularFile file(path.c_str());
    if (!file.opened().ok()) {
        refuse("Could not open file of texture", path, describeProblem(file.opened(), maxImageFileBytes, "a directory"));
        return nullptr;
    }
    const auto known = refusedFiles.find(file.identity());
    if (known != refusedFiles.end()) {
        refuse("Could not load texture", path, known->second);
        return nullptr;
    }
    std::vector<unsigned char> bytes;
    const FileRead read = file.readAll(maxImageFileBytes, bytes);
    if (!read.ok()) {
        refuse("Could not open file of texture", path, describeProblem(read, maxImageFileBytes, "a directory"));
        return nullptr;
    }
    EngineImage decoded(driver, decodesForTheEngine, maxSceneTextureBytes - heldByScene);
    const ImageCheck check = checkImage(bytes.data(), bytes.size(), &decoded);
    if (!check.sane()) {
        // Past the bound the file itself is fine: another scene may take it.
        if (!decoded.pastTheBound)
            rememberRefusal(file.identity(), check.problem);
        refuse("Could not load texture", path, check.problem);
        return nullptr;
    }
    video::IImage* image = check.decoded ? decoded.take() : nullptr;
    if (!image) {
        video::IImageLoader* loader = loaderFor(driver, check.format);
        if (!loader) {
            refuse("Could not load texture", path, "no loader for its format");
            return nullptr;
        }
        // Exactly the checked bytes go to the loader, under the name the
        // engine would give the texture.
        io::IReadFile* memory = files->createMemoryReadFile(bytes.data(), s32(bytes.size()), absolute);
        image = memory ? loader->loadImage(memory) : nullptr;
        if (memory)
            memory->drop();
    }
    video::ITexture* loaded = image ? driver->addTexture(absolute, image) : nullptr;
    const std::size_t pixelBytes = image ? textureBytes(image->getDimension()) : 0;
    if (image)
        image->drop();
    if (!loaded) {
        rememberRefusal(file.identity(), "the engine's loader failed");
        refuse("Could not load texture", path, "the engine's loader failed");
        return nullptr;
    }
    made[loaded] = {absolute, true, pixelBytes};
    log->log("Loaded texture", absolute.c_str(), ELL_INFORMATION);
    return loaded;
}

void TextureCache::rememberRefusal(const FileIdentity& file, const std::string& why)
{
    if (refusedFiles.size() >= maxRememberedRefusals)
        refusedFiles.clear();
    refusedFiles.emplace(file, why);
}

void TextureCache::refuse(const char* what, const io::path& path, const std::string& why)
{
    refusal = std::string(what) + ": " + path.c_str() + ": " + why;
    log->log(refusal.c_str(), ELL_WARNING);
}

// Such a path is logged once a scene by its start, not in full.
void TextureCache::refuseOverlong(const io::path& path)
{
    constexpr u32 shown = 200;
    const std::string start(path.c_str(), shown);
    auto logged = overlongInScene.find(start);
    if (logged == overlongInScene.end()) {
        const std::string line = "Could not open file of texture: " + start + "...: longer than "
                                 + std::to_string(maxTexturePathBytes) + " bytes, which no path of a file is";
        log->log(line.c_str(), ELL_WARNING);
        logged = overlongInScene.emplace(start, line).first;
    }
    lastRefusal = &logged->second;
}
