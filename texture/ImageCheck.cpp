/*
 * Picks a decoder by an image's first bytes and passes it one shared ImageCheck to fill in. The
 * decoders call back to withinBounds and tooLarge for the size limits. Callers load the bytes with
 * readImageFile, then hand them to checkImage.
 */
#include "texture/ImageCheck.h"

#include <cstring>

#include "platform/BoundedFile.h"
#include "texture/ImageDecoders.h"

namespace image_check {

bool withinBounds(unsigned long width, unsigned long height)
{
    // Both sides are tested before multiplying, so the product cannot overflow even a 32-bit
    // unsigned long. 8192 x 2048 just passes; 8192 x 4096 does not.
    return width <= maxImageSide && height <= maxImageSide && width * height <= maxImagePixels;
}

const char* const tooLarge = "larger than 8192 pixels on a side or 4096 x 4096 in all";

} // namespace image_check

namespace {

const unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

ImageFormat formatOf(const unsigned char* bytes, std::size_t size)
{
    // Size is compared first, so short or empty input is never read past its end.
    if (size >= sizeof pngSignature && std::memcmp(bytes, pngSignature, sizeof pngSignature) == 0)
        return ImageFormat::png;
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return ImageFormat::jpeg;
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return ImageFormat::bmp;
    return ImageFormat::none;
}

} // namespace

bool readImageFile(const char* path, std::vector<unsigned char>& bytes, std::string& problem)
{
    const FileRead read = readRegularFile(path, maxImageFileBytes, bytes);
    if (read.ok())
        return true;
    problem = describeProblem(read, maxImageFileBytes, "a directory");
    return false;
}

ImageCheck checkImage(const unsigned char* bytes, std::size_t size, PixelSink* sink)
{
    using namespace image_check;
    ImageCheck check;
    check.format = formatOf(bytes, size);
    // Owned here, outside the decoders' frames, so their longjmp skips no destructor.
    std::vector<unsigned char> row;
    switch (check.format) {
    case ImageFormat::png:
        checkPng(bytes, size, sink, row, check);
        break;
    case ImageFormat::jpeg:
        checkJpeg(bytes, size, sink, row, check);
        break;
    case ImageFormat::bmp:
        checkBmp(bytes, size, sink, check);
        break;
    case ImageFormat::none:
        check.problem = "not a PNG, JPEG or BMP image";
        break;
    }
    // A PNG cut short therefore reports format none, despite its valid signature.
    if (!check.sane()) {
        check.format = ImageFormat::none;
        check.decoded = false;
    }
    return check;
}
