#include "texture/ImageCheck.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "platform/BoundedFile.h"

namespace {

bool withinBounds(unsigned long width, unsigned long height)
{
    return width <= maxImageSide && height <= maxImageSide && width * height <= maxImagePixels;
}

const char* const tooLarge = "larger than 8192 pixels on a side or 4096 x 4096 in all";

// libpng and libjpeg report errors by a longjmp out of their code; the
// decoders below keep no C++ object with a destructor between the setjmp
// and the library's frames, and copy the message into a plain buffer.
struct DecodeError
{
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
};

// PNG -----------------------------------------------------------------------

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

// Decodes every row into `row`, a scratch buffer for one row.
void checkPng(const unsigned char* bytes, std::size_t size, std::vector<unsigned char>& row, std::string& problem)
{
    DecodeError error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        problem = "out of memory";
        return;
    }
    PngSource source{bytes, size, 0};
    if (setjmp(error.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        problem = error.message;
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
    // 8-bit RGB or RGBA, as the engine asks for.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    row.resize(png_get_rowbytes(png, info));
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, row.data(), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

// JPEG ----------------------------------------------------------------------

struct JpegError
{
    jpeg_error_mgr manager; // first: libjpeg hands back a pointer to it
    DecodeError error;
};

[[noreturn]] void stopJpeg(j_common_ptr info, const char* message)
{
    auto* error = reinterpret_cast<JpegError*>(info->err);
    std::snprintf(error->error.message, sizeof error->error.message, "%s", message);
    std::longjmp(error->error.jump, 1);
}

[[noreturn]] void onJpegError(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    stopJpeg(info, message);
}

// libjpeg would print to standard error. Warnings about corrupt entropy
// data are decoded around safely, by the engine's loader as here.
void quietJpeg(j_common_ptr) {}

// The engine's loader hands libjpeg the whole file and no more, with
// nothing to stop a read or skip past its end. So the check fails the
// moment libjpeg wants a byte beyond the data; the engine's run over the
// same bytes then reads only within them.
void startJpegSource(j_decompress_ptr) {}
void endJpegSource(j_decompress_ptr) {}

boolean refillJpegSource(j_decompress_ptr info)
{
    stopJpeg(reinterpret_cast<j_common_ptr>(info), "the data ends too early");
}

void skipJpegBytes(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    if (static_cast<unsigned long>(count) > info->src->bytes_in_buffer)
        refillJpegSource(info);
    info->src->next_input_byte += count;
    info->src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void checkJpeg(const unsigned char* bytes, std::size_t size, std::vector<unsigned char>& row, std::string& problem)
{
    jpeg_decompress_struct info;
    // A failed creation still destroys the object: it must be empty then.
    std::memset(&info, 0, sizeof info);
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onJpegError;
    error.manager.output_message = quietJpeg;
    jpeg_source_mgr source;
    source.next_input_byte = bytes;
    source.bytes_in_buffer = size;
    source.init_source = startJpegSource;
    source.fill_input_buffer = refillJpegSource;
    source.skip_input_data = skipJpegBytes;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = endJpegSource;
    if (setjmp(error.error.jump)) {
        jpeg_destroy_decompress(&info);
        problem = error.error.message;
        return;
    }
    jpeg_create_decompress(&info);
    info.src = &source;
    jpeg_read_header(&info, TRUE);
    if (!withinBounds(info.image_width, info.image_height))
        stopJpeg(reinterpret_cast<j_common_ptr>(&info), tooLarge);
    // The colours the engine asks for: CMYK stays CMYK, all else becomes RGB.
    info.out_color_space = info.jpeg_color_space == JCS_CMYK ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    row.resize(std::size_t(info.output_width) * info.output_components);
    JSAMPROW rows[1] = {row.data()};
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, rows, 1);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

// BMP -----------------------------------------------------------------------

std::uint32_t le32(const unsigned char* at)
{
    return at[0] | (at[1] << 8) | (at[2] << 16) | (std::uint32_t(at[3]) << 24);
}

unsigned le16(const unsigned char* at) { return at[0] | (at[1] << 8); }

// The engine's BMP loader takes width, height, data offset and data size
// from the headers as they stand. It reads the palette from the end of the
// 54 bytes of the file and info headers up to the pixel data, and looks up
// every 4- and 8-bit pixel in it. What it reads must be there.
void checkBmp(const unsigned char* bytes, std::size_t size, std::string& problem)
{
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

const unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

ImageFormat formatOf(const unsigned char* bytes, std::size_t size)
{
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

ImageCheck checkImage(const unsigned char* bytes, std::size_t size)
{
    ImageCheck check;
    check.format = formatOf(bytes, size);
    std::vector<unsigned char> row;
    switch (check.format) {
    case ImageFormat::png:
        checkPng(bytes, size, row, check.problem);
        break;
    case ImageFormat::jpeg:
        checkJpeg(bytes, size, row, check.problem);
        break;
    case ImageFormat::bmp:
        checkBmp(bytes, size, check.problem);
        break;
    case ImageFormat::none:
        check.problem = "not a PNG, JPEG or BMP image";
        break;
    }
    if (!check.sane())
        check.format = ImageFormat::none;
    return check;
}
