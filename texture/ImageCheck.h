#pragma once

// Texture paths come from scripts, and the engine's image loaders trust the
// file they read: a bogus header makes them allocate gigabytes, read past
// their buffers or crash. So a texture file is read here first and reaches
// the engine only once its bytes are shown to be a whole, sane image.

#include <cstddef>
#include <string>
#include <vector>

#include "core/Limits.h"

enum class ImageFormat { none, png, jpeg, bmp };

struct ImageCheck
{
    ImageFormat format = ImageFormat::none;
    // Why the bytes were refused; empty when they are a sane image.
    std::string problem;

    bool sane() const { return problem.empty(); }
};

// Reads the whole file at `path` into `bytes`. Only a regular file of at
// most maxImageFileBytes is read: a directory, a pipe or a device is refused
// without blocking. On failure `problem` says why, as strerror does for a
// file that cannot be opened.
bool readImageFile(const char* path, std::vector<unsigned char>& bytes, std::string& problem);

// Tells the format by the first bytes (PNG, JPEG or BMP; the engine's other
// formats have no check and are refused), then decodes the whole image:
// PNG with libpng, JPEG with libjpeg, BMP by its headers and palette
// indices. Within the size bounds, and every byte the decoder reads lies
// inside `bytes`.
ImageCheck checkImage(const unsigned char* bytes, std::size_t size);
