#pragma once

#include <irrlicht.h>

#include <string>
#include <unordered_map>

// The texture of each path that scripts and the factory name. Each distinct
// path is resolved on the file system and its file checked once; after
// that a body's texture is one lookup. The engine caches textures by the
// absolute path they were loaded from, and this keeps its names: a texture
// found here is the one IVideoDriver::getTexture gives for the same path.
class TextureCache
{
public:
    // The texture at `path`, or null when there is no file or it is not a
    // sane PNG, JPEG or BMP image (see ImageCheck.h): the body is then drawn
    // untextured. The engine's log gets one line for each path that fails.
    irr::video::ITexture* texture(irr::video::IVideoDriver* driver, const irr::io::path& path);

    // The device's file system and log, which the cache uses from then on;
    // until then it finds no texture.
    void useEngine(irr::io::IFileSystem* fileSystem, irr::ILogger* logger);

    // Forgets every path, so that a file that was missing or broken is
    // looked at again; the engine keeps the textures it loaded.
    void clear();

private:
    irr::video::ITexture* load(const irr::io::path& path);
    void refuse(const char* what, const irr::io::path& path, const std::string& why);

    irr::io::IFileSystem* files = nullptr;
    irr::ILogger* log = nullptr;
    // The textures belong to this driver.
    irr::video::IVideoDriver* driver = nullptr;
    std::unordered_map<std::string, irr::video::ITexture*> byPath;
    std::string key; // reused, so that a lookup allocates nothing
};
