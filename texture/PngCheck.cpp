#include <cstring>

#include <png.h>

#include "texture/ImageDecoders.h"

namespace image_check {
namespace {

struct PngSource
{
    const unsigned char* bytes;
    std::size_t size;
    std::size_t at;
};

void readPngBytes(png_structp png, png_bytep out, png_size_t length)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->at)
        png_error(png, "the data ends too early");
    std::memcpy(out, source->bytes + source->at, length);
    source->at += length;
}

[[noreturn]] void onPngError(png_structp png, png_const_charp message)
{
    auto* error = static_cast<DecodeError*>(png_get_error_ptr(png));
    std::snprintf(error->message, sizeof error->message, "%s", message);
    std::longjmp(error->jump, 1);
}

// Warnings concern metadata, such as a known wrong colour profile, and the
// engine's loader shows such images; errors, data that ends early among
// them, stop the check.
void onPngWarning(png_structp, png_const_charp) {}

// The transformations the engine's PNG loader asks of libpng, so that the
// rows come out as its image holds them: 8-bit RGB, or RGBA where the file
// has alpha, with its gamma taken to a screen's 2.2.
void askForTheEnginesPixels(png_structp png, png_infop info, int depth, int colourType)
{
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (depth < 8) {
        if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_expand_gray_1_2_4_to_8(png);
        else
            png_set_packing(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    const double screenGamma = 2.2, sRgbGamma = 0.45455;
    int intent = 0;
    double fileGamma = 0;
    if (png_get_sRGB(png, info, &intent))
        png_set_gamma(png, screenGamma, sRgbGamma);
    else if (png_get_gAMA(png, info, &fileGamma))
        png_set_gamma(png, screenGamma, fileGamma);
    else
        png_set_gamma(png, screenGamma, sRgbGamma);
}

} // namespace

void checkPng(const unsigned char* bytes, std::size_t size, PixelSink* sink, std::vector<unsigned char>& row,
              ImageCheck& check)
{
    DecodeError error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        check.problem = "out of memory";
        return;
    }
    PngSource source{bytes, size, 0};
    if (setjmp(error.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        check.problem = error.message;
        return;
    }
    png_set_read_fn(png, &source, readPngBytes);
    png_set_user_limits(png, maxImageSide, maxImageSide);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, nullptr, nullptr, nullptr);
    if (!withinBounds(width, height))
        png_error(png, tooLarge);
    if (sink && !sink->admit(width, height, check.problem)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    askForTheEnginesPixels(png, info, depth, colourType);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const bool alpha = png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB_ALPHA;
    if (alpha)
        png_set_bgr(png); // the engine's 32-bit colour: B, G, R, A in memory
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::size_t pitch = 0;
    unsigned char* rows = nullptr;
    if (sink && png_get_bit_depth(png, info) == 8 && rowBytes == std::size_t(width) * (alpha ? 4 : 3))
        rows = sink->rows(width, height, alpha ? PixelLayout::bgra : PixelLayout::rgb, pitch);
    if (!rows)
        row.resize(rowBytes);
    // An interlaced image's passes each fill in their pixels of the rows.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, rows ? rows + y * pitch : row.data(), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    check.decoded = rows != nullptr;
}

} // namespace image_check
