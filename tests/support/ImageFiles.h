#pragma once

// Writes image files for the texture tests: well-formed PNG, JPEG and BMP
// of every kind the engine reads, through libpng and libjpeg, and headers
// that lie about their image.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace images {

// A pattern that differs in every channel from pixel to pixel.
inline unsigned char sample(int x, int y, int channel)
{
    // The sum is kept modulo 256: x 3, y 2, channel 1 gives 111 + 182 + 53 + 6 = 352, stored as
    // 96.
    return static_cast<unsigned char>(x * 37 + y * 91 + channel * 53 + x * y);
}

struct PngKind
{
    int colourType;
    int depth;
    bool interlaced;
    bool transparency; // a tRNS chunk
};

inline std::string png(int width, int height, const PngKind& kind)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            // The io pointer is the address of out, so out has to live until the last write.
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), length);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, kind.depth, kind.colourType,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // How many values one sample or palette index can take: 2 at depth 1, 65536 at depth 16.
    const int levels = 1 << kind.depth;
    if (kind.colourType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> palette(levels);
        for (int i = 0; i < levels; ++i)
            palette[i] = {sample(i, 0, 0), sample(i, 1, 1), sample(i, 2, 2)};
        png_set_PLTE(png, info, palette.data(), levels);
    }
    if (kind.transparency) {
        // Only palette images use these alphas; the cap keeps the table at 256 entries when the
        // depth is 16.
        std::vector<png_byte> alpha(levels > 256 ? 256 : levels);
        for (std::size_t i = 0; i < alpha.size(); ++i)
            alpha[i] = static_cast<png_byte>(i * 29);
        png_color_16 colour{};
        colour.red = colour.green = colour.blue = colour.gray = 1;
        // A palette image gets one alpha per entry; grey and RGB images instead name one colour,
        // all samples 1, as transparent.
        png_set_tRNS(png, info, alpha.data(), kind.colourType == PNG_COLOR_TYPE_PALETTE ? int(alpha.size()) : 0,
                     &colour);
    }
    png_write_info(png, info);
    const int channels = png_get_channels(png, info);
    const int bitsPerPixel = channels * kind.depth;
    std::vector<png_byte> row((width * bitsPerPixel + 7) / 8);
    // This is 7 for Adam7 and 1 otherwise. Each pass is given all the full rows, and libpng picks
    // out the pixels that belong to it.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y) {
            // Depths below 8 OR their bits into the row, so bits left from the row before would
            // mix in.
            std::fill(row.begin(), row.end(), 0);
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c) {
                    // A sample is at most 255, so at depth 16 the modulo changes nothing and the
                    // high byte is 0.
                    const unsigned value = sample(x, y, c) % levels;
                    if (kind.depth == 16) {
                        row[(x * channels + c) * 2] = static_cast<png_byte>(value >> 8);
                        row[(x * channels + c) * 2 + 1] = static_cast<png_byte>(value);
                    } else if (kind.depth == 8) {
                        row[x * channels + c] = static_cast<png_byte>(value);
                    } else {
                        const int bit = (x * channels + c) * kind.depth;
                        // Pixels fill a byte from its high bits down: at depth 2 with one channel,
                        // x = 1 starts at bit 2 and is shifted left by 4.
                        row[bit / 8] |= static_cast<png_byte>(value << (8 - kind.depth - bit % 8));
                    }
                }
            png_write_row(png, row.data());
        }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct JpegKind
{
    int components; // 1 grey, 3 RGB, 4 CMYK
    bool progressive;
    bool fullChroma; // 4:4:4 instead of 4:2:0
    int lumaWide = 0, lumaHigh = 0; // other sampling factors of luma, when not 0
};

// A JPEG of `components` samples a pixel in `space`: `configure` sets the
// compressor's options after its defaults, `at(x, y, c)` gives each sample.
template <typename Configure, typename Sample>
inline std::string encodeJpeg(int width, int height, int components, J_COLOR_SPACE space, Configure configure,
                              Sample at)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = space;
    jpeg_set_defaults(&info);
    configure(info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(width * components);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                row[x * components + c] = at(x, int(info.next_scanline), c);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return out;
}

inline std::string jpeg(int width, int height, const JpegKind& kind)
{
    const J_COLOR_SPACE space = kind.components == 1 ? JCS_GRAYSCALE : kind.components == 3 ? JCS_RGB : JCS_CMYK;
    const auto configure = [&](jpeg_compress_struct& info) {
        jpeg_set_quality(&info, 90, TRUE);
        if (kind.fullChroma)
            for (int c = 0; c < info.num_components; ++c)
                info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
        if (kind.lumaWide)
            info.comp_info[0].h_samp_factor = kind.lumaWide;
        if (kind.lumaHigh)
            info.comp_info[0].v_samp_factor = kind.lumaHigh;
        if (kind.progressive)
            jpeg_simple_progression(&info);
    };
    return encodeJpeg(width, height, kind.components, space, configure, sample);
}

// Overwrites bytes that must already exist, and drops what does not fit in size: 0x10203 in 2
// bytes becomes 03 02.
inline void putLE(std::string& bytes, std::size_t at, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The 54 bytes of a BMP's file and info headers, as they say.
struct BmpHeader
{
    std::int32_t width, height;
    int bitsPerPixel = 24;
    std::uint32_t dataOffset = 54;
    std::uint32_t dataSize = 0;
    std::uint32_t compression = 0;
    std::uint32_t infoSize = 40;
};

inline std::string bmpHeader(const BmpHeader& h)
{
    std::string bytes(54, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    putLE(bytes, 10, h.dataOffset, 4);
    putLE(bytes, 14, h.infoSize, 4);
    // The cast keeps a negative size as its two's complement bits, so -1 is written as four FF
    // bytes.
    putLE(bytes, 18, std::uint32_t(h.width), 4);
    putLE(bytes, 22, std::uint32_t(h.height), 4);
    putLE(bytes, 26, 1, 2);
    putLE(bytes, 28, h.bitsPerPixel, 2);
    putLE(bytes, 30, h.compression, 4);
    putLE(bytes, 34, h.dataSize, 4);
    return bytes;
}

// A whole bottom-up BMP: headers (the info header `infoSize` long), a
// palette of `colours` entries and the pixels, indices below `colours`.
inline std::string bmp(int width, int height, int bitsPerPixel, int colours = 0, std::uint32_t infoSize = 40)
{
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits take 9 bytes and a stride of
    // 12.
    const std::size_t stride = ((std::size_t(width) * bitsPerPixel + 7) / 8 + 3) / 4 * 4;
    BmpHeader header{width, height, bitsPerPixel};
    header.infoSize = infoSize;
    header.dataOffset = 14 + infoSize + 4 * colours;
    header.dataSize = std::uint32_t(stride * height);
    std::string bytes = bmpHeader(header);
    // A longer info header is filled up with zeros. infoSize must be at least 36, because the
    // colour count below occupies bytes 46 to 49.
    bytes.resize(14 + infoSize, '\0');
    putLE(bytes, 2, std::uint32_t(header.dataOffset + header.dataSize), 4);
    putLE(bytes, 46, colours, 4);
    for (int i = 0; i < colours; ++i)
        bytes += std::string{char(sample(i, 0, 0)), char(sample(i, 1, 1)), char(sample(i, 2, 2)), '\0'};
    for (int y = 0; y < height; ++y) {
        std::string row(stride, '\0');
        for (int x = 0; x < width; ++x) {
            if (bitsPerPixel >= 8) {
                // At 8 bits colours must not be 0, as it is the divisor; deeper pixels take one
                // pattern channel per byte.
                for (int b = 0; b < bitsPerPixel / 8; ++b)
                    row[x * (bitsPerPixel / 8) + b] = char(bitsPerPixel == 8 ? sample(x, y, 0) % colours : sample(x, y, b));
            } else {
                // Without a palette the values stay 0 or 1. Packing is from the high bits down, so
                // at 4 bits the second pixel lands in the low half of the byte.
                const unsigned value = sample(x, y, 0) % (colours ? colours : 2);
                const int bit = x * bitsPerPixel;
                row[bit / 8] = char(row[bit / 8] | (value << (8 - bitsPerPixel - bit % 8)));
            }
        }
        bytes += row;
    }
    return bytes;
}

// An 18-byte TGA header: uncompressed true colour, 24 bits.
inline std::string tgaHeader(unsigned width, unsigned height)
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    // Only 16 bits of each dimension are kept, so 65537 would be written as 1.
    putLE(bytes, 12, width, 2);
    putLE(bytes, 14, height, 2);
    bytes[16] = 24;
    return bytes;
}

// The PNG with a chunk put right after its header, such as gAMA or sRGB.
inline std::string withPngChunk(const std::string& png, const char* type, const std::string& data)
{
    std::string chunk(4, '\0');
    for (int i = 0; i < 4; ++i)
        chunk[i] = static_cast<char>(data.size() >> (24 - 8 * i));
    chunk += std::string(type, 4) + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()) + 4, uInt(4 + data.size()));
    for (int i = 0; i < 4; ++i)
        chunk += static_cast<char>(crc >> (24 - 8 * i));
    const std::size_t afterHeader = 8 + 4 + 4 + 13 + 4;
    return png.substr(0, afterHeader) + chunk + png.substr(afterHeader);
}

// Makes every chunk's CRC right again, so that libpng reads on into what
// was changed instead of stopping at the first chunk.
inline void fixPngCrcs(std::string& bytes)
{
    // Chunks start after the 8-byte signature; each has 12 bytes around its data: length, type and
    // CRC.
    std::size_t at = 8;
    while (at + 12 <= bytes.size()) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
        const std::uint32_t length = (std::uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
        // A length that runs past the end stops the walk, leaving that chunk and the rest
        // unchanged. The loop condition keeps the subtraction from wrapping.
        if (length > bytes.size() - at - 12)
            break;
        // The CRC covers the 4 type bytes and the data but not the length, and is stored high byte
        // first.
        const uLong crc = crc32(0, b + 4, 4 + length);
        for (int i = 0; i < 4; ++i)
            bytes[at + 8 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}

} // namespace images

namespace images {

// The JPEG with its last scan (its SOS segment and entropy-coded data)
// given `copies` more times before the end of image: libjpeg decodes each
// copy as a pass over the whole image, with no more than a warning.
inline std::string withRepeatedLastScan(const std::string& jpeg, int copies)
{
    const std::size_t lastScan = jpeg.rfind("\xFF\xDA");
    const std::size_t end = jpeg.size() - 2; // the EOI marker
    std::string out = jpeg.substr(0, end);
    const std::string scan = jpeg.substr(lastScan, end - lastScan);
    out.reserve(out.size() + scan.size() * copies + 2);
    for (int i = 0; i < copies; ++i)
        out += scan;
    return out + jpeg.substr(end);
}

// A progressive JPEG, its entropy coding arithmetic or Huffman; a flat one
// of grey has scans of a few bytes at any size.
inline std::string progressiveJpeg(int width, int height, bool arithmetic, bool flat = false)
{
    const auto configure = [&](jpeg_compress_struct& info) {
        info.arith_code = arithmetic ? TRUE : FALSE;
        jpeg_simple_progression(&info);
    };
    return encodeJpeg(width, height, 3, JCS_RGB, configure,
                      [&](int x, int y, int c) { return flat ? JSAMPLE(120) : sample(x, y, c); });
}

} // namespace images
