#include <cstdint>

#include "texture/ImageDecoders.h"

// The BMP is not decoded here: the engine's loader does that, once the
// headers are shown to agree with the pixels and palette it will read.

namespace image_check {
namespace {

std::uint32_t le32(const unsigned char* at)
{
    return at[0] | (at[1] << 8) | (at[2] << 16) | (std::uint32_t(at[3]) << 24);
}

unsigned le16(const unsigned char* at) { return at[0] | (at[1] << 8); }

} // namespace

// The engine's BMP loader takes width, height, data offset and data size
// from the headers as they stand. It reads the palette from the end of the
// 54 bytes of the file and info headers up to the pixel data, and looks up
// every 4- and 8-bit pixel in it. What it reads must be there.
void checkBmp(const unsigned char* bytes, std::size_t size, PixelSink* sink, ImageCheck& check)
{
    std::string& problem = check.problem;
    constexpr std::size_t headersEnd = 54;
    if (size < headersEnd) {
        problem = "shorter than the BMP headers";
        return;
    }
    const std::uint32_t dataOffset = le32(bytes + 10), infoSize = le32(bytes + 14);
    const auto width = static_cast<std::int32_t>(le32(bytes + 18));
    const auto height = static_cast<std::int32_t>(le32(bytes + 22));
    const unsigned bitsPerPixel = le16(bytes + 28);
    const std::uint32_t compression = le32(bytes + 30), dataSize = le32(bytes + 34);
    if (infoSize < 40) {
        problem = "an OS/2 BMP, which is not read";
        return;
    }
    if (compression != 0) {
        problem = "a compressed BMP, which is not read";
        return;
    }
    if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24
        && bitsPerPixel != 32) {
        problem = "a BMP of " + std::to_string(bitsPerPixel) + " bits per pixel, which is not read";
        return;
    }
    if (width <= 0 || height <= 0) {
        problem = "a BMP of no width, no height or stored top-down, which is not read";
        return;
    }
    if (!withinBounds(unsigned(width), unsigned(height))) {
        problem = tooLarge;
        return;
    }
    if (sink && !sink->admit(unsigned(width), unsigned(height), problem))
        return;
    if (dataOffset < 14 + std::uint64_t(infoSize) || dataOffset > size) {
        problem = "its pixel data does not start after its headers";
        return;
    }
    const std::size_t rowBytes = (std::size_t(width) * bitsPerPixel + 7) / 8;
    const std::size_t rowStride = (rowBytes + 3) / 4 * 4;
    // The loader steps over the padding of 16-bit rows wrongly: it reads
    // the rows out of place and past the end of the pixels.
    if (bitsPerPixel == 16 && rowStride != rowBytes) {
        problem = "a 16-bit BMP of odd width, which is not read";
        return;
    }
    const std::size_t pixelBytes = rowStride * std::size_t(height);
    if (size - dataOffset < pixelBytes) {
        problem = "its pixel data ends too early";
        return;
    }
    // The loader allocates the data size the header names, rounded up to
    // whole words (0: the rest of the file), and reads the pixels from it.
    const std::size_t allocated = (std::size_t(dataSize) + 3) / 4 * 4;
    if (dataSize != 0 && (allocated < pixelBytes || dataSize > maxImageFileBytes)) {
        problem = "its header's data size does not match its pixels";
        return;
    }
    if (bitsPerPixel == 4 || bitsPerPixel == 8) {
        const std::size_t colours = (dataOffset - headersEnd) / 4;
        const unsigned char* pixels = bytes + dataOffset;
        for (std::int32_t y = 0; y < height; ++y, pixels += rowStride)
            for (std::int32_t x = 0; x < width; ++x) {
                const unsigned index = bitsPerPixel == 8 ? pixels[x] : (pixels[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
                if (index >= colours) {
                    problem = "a pixel's colour lies beyond its palette";
                    return;
                }
            }
    }
}

} // namespace image_check
