#pragma once

#include <irrlicht.h>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/BoundedFile.h"

// The texture of each path that scripts and the factory name. Each distinct
// path is resolved on the file system and its file checked once a scene;
// after that a body's texture is one lookup. The engine caches textures by
// the absolute path they were loaded from, and this keeps its names: a
// texture found here is the one IVideoDriver::getTexture gives for the same
// path.
//
// What one scene's textures hold is bounded (maxSceneTextureBytes), and a
// new scene lets go of the textures the one before did not use.
class TextureCache
{
public:
    // The texture at `path`, or null when there is no file, it is not a
    // sane PNG, JPEG or BMP image (see ImageCheck.h), or the scene's
    // textures would take it past their bound: the body is then drawn
    // untextured. The engine's log gets one line for each path that fails.
    irr::video::ITexture* texture(irr::video::IVideoDriver* driver, const irr::io::path& path);

    // The device's file system and log, which the cache uses from then on;
    // until then it finds no texture. `engineVersion` is the device's
    // getVersion(): only on the engine the decoders were proven against do
    // they hand it their pixels (see texture_files_test).
    void useEngine(irr::io::IFileSystem* fileSystem, irr::ILogger* logger, const char* engineVersion);

    // For a new scene, once the scene manager has dropped every node: lets
    // go of each texture this cache loaded that the last scene with
    // textures did not use and that nothing but the driver holds (whoever
    // keeps a texture grabs it), and forgets every path, so that a file
    // that was missing or broken is looked at again.
    void startScene();

    // Why the last call of texture() found none: the line the log got for
    // that path in this scene, or empty when it found a texture.
    const std::string& lastRefused() const { return *lastRefusal; }

    // What the textures of the scene hold, at 4 bytes a pixel.
    std::size_t sceneBytes() const { return heldByScene; }

private:
    irr::video::ITexture* load(const irr::io::path& path);
    bool takeIntoScene(irr::video::ITexture* texture, const irr::io::path& path);
    void refuse(const char* what, const irr::io::path& path, const std::string& why);
    void refuseOverlong(const irr::io::path& path);
    void rememberRefusal(const FileIdentity& file, const std::string& why);

    struct IdentityHash
    {
        std::size_t operator()(const FileIdentity& file) const;
    };

    irr::io::IFileSystem* files = nullptr;
    irr::ILogger* log = nullptr;
    bool decodesForTheEngine = false;
    // The textures belong to this driver.
    irr::video::IVideoDriver* driver = nullptr;
    // A path's texture, or null and the line logged for the path.
    struct Known
    {
        irr::video::ITexture* texture;
        std::string refusal;
    };
    std::unordered_map<std::string, Known> byPath;
    std::string key; // reused, so that a lookup allocates nothing
    // The start of each overlong path logged in this scene, and its line.
    std::unordered_map<std::string, std::string> overlongInScene;
    std::string refusal; // the last line logged
    const std::string noRefusal;
    const std::string* lastRefusal = &noRefusal;
    // The scene's textures, and what they hold.
    std::unordered_map<irr::video::ITexture*, std::size_t> inScene;
    std::size_t heldByScene = 0;
    // The textures of the last scene that had any, kept for the next.
    std::unordered_map<irr::video::ITexture*, std::size_t> kept;
    // The textures this cache made, with their names: what a new scene may
    // let go of.
    struct Made
    {
        irr::io::path name;
        bool inDriver;
        // What its image held: the null driver's textures keep no size.
        std::size_t bytes;
    };
    std::unordered_map<irr::video::ITexture*, Made> made;
    std::vector<irr::video::ITexture*> unused; // reused by each new scene
    // Files refused for what they hold, and why.
    std::unordered_map<FileIdentity, std::string, IdentityHash> refusedFiles;
};
