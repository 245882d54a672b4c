#pragma once

// Texture paths come from scripts, and the engine's image loaders trust the
// file they read: a bogus header makes them allocate gigabytes, read past
// their buffers or crash. So a texture file is read here first and reaches
// the engine only once its bytes are shown to be a whole, sane image.
//
// PNG and JPEG are decoded in full to be checked; the pixels can go straight
// into an image of the engine's (see PixelSink), so that the file is not
// decoded a second time by the engine's loader.

#include <cstddef>
#include <string>
#include <vector>

#include "core/Limits.h"

enum class ImageFormat { none, png, jpeg, bmp };

// The byte order of the rows a decoder writes: what the engine's loaders
// give for the same file (R, G, B; or B, G, R, A, its 32-bit colour in
// memory).
enum class PixelLayout { rgb, bgra };

// Where a decoder puts what it learns and decodes.
class PixelSink
{
public:
    virtual ~PixelSink() = default;
    // Told the image's size once the headers are read, before any decoding:
    // false stops the check, with `why` as its problem.
    virtual bool admit(unsigned width, unsigned height, std::string& why) = 0;
    // The first of `height` rows of `pitch` bytes for the pixels in
    // `layout`, or null to decode into scratch only. Asked only where the
    // decoder can give exactly the engine's pixels.
    virtual unsigned char* rows(unsigned width, unsigned height, PixelLayout layout, std::size_t& pitch) = 0;
};

struct ImageCheck
{
    ImageFormat format = ImageFormat::none;
    // Why the bytes were refused; empty when they are a sane image.
    std::string problem;
    // Whether the pixels went into the sink's rows.
    bool decoded = false;
    // The scans of a JPEG that were read, the last one included.
    int jpegScans = 0;

    bool sane() const { return problem.empty(); }
};

// Reads the whole file at `path` into `bytes`. Only a regular file of at
// most maxImageFileBytes is read: a directory, a pipe or a device is refused
// without blocking. On failure `problem` says why, as strerror does for a
// file that cannot be opened.
bool readImageFile(const char* path, std::vector<unsigned char>& bytes, std::string& problem);

// Tells the format by the first bytes (PNG, JPEG or BMP; the engine's other
// formats have no check and are refused), then checks the whole image:
// PNG with libpng (PngCheck.cpp), JPEG with libjpeg, at most maxJpegScans
// scans and maxJpegScanPixels in them (JpegCheck.cpp), BMP by its headers and palette indices
// (BmpCheck.cpp). Within the size bounds, and every byte the decoder reads
// lies inside `bytes`. A sane image's pixels are in `sink`'s rows if
// `decoded` says so.
ImageCheck checkImage(const unsigned char* bytes, std::size_t size, PixelSink* sink = nullptr);
