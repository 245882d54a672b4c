// The check a texture file passes before the engine's image loaders see
// it: what it reads, and which images it lets through.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "texture/ImageCheck.h"
#include "support/ImageFiles.h"
#include "support/ReadFile.h"

namespace fs = std::filesystem;

namespace {

// Hands an image held in memory to checkImage without any file. The length goes along with the
// pointer because image bytes contain zeros, so the data can't be read as a C string.
ImageCheck check(const std::string& bytes)
{
    return checkImage(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

} // namespace

TEST(ImageCheck, OnlyRegularFilesOfBoundedSizeAreRead)
{
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder. What an earlier process of the same id left there is removed first, since creating a
    // link, pipe or folder over an existing entry would fail.
    const fs::path folder = fs::temp_directory_path() / ("stackora-image-check-test-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The stream is a temporary, closed at the end of this statement, so the bytes are on file
    // before a case reads them. This must come before the cases, as link.bmp points here.
    std::ofstream(folder / "small.bmp", std::ios::binary) << "BM and more";
    struct Case
    {
        const char* name;
        // Puts the entry under test at the given path just before it is read. It does nothing for
        // small.bmp, which already exists, and for missing.png, which must not.
        std::function<void(const fs::path&)> make;
        const char* problem; // "" when read
    } const cases[] = {
        {"small.bmp", [](const fs::path&) {}, ""},
        {"link.bmp", [&](const fs::path& p) { fs::create_symlink(folder / "small.bmp", p); }, ""},
        {"empty.png", [](const fs::path& p) { std::ofstream(p).flush(); }, ""},
        {"missing.png", [](const fs::path&) {}, "No such file or directory"},
        {"folder.jpg", [](const fs::path& p) { fs::create_directory(p); }, "a directory"},
        {"pipe.png", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"dangling.png", [&](const fs::path& p) { fs::create_symlink(folder / "none", p); }, "No such file or directory"},
        // Sparse: takes no room on the disk.
        {"vast.bmp", [](const fs::path& p) { std::ofstream(p).flush(); fs::resize_file(p, maxImageFileBytes + 1); },
         "larger than 128 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / c.name;
        // Must run before the read. Nothing ever writes to the pipe this makes for pipe.png, so a
        // plain blocking open of it would wait without end. A failed assertion inside one of these
        // lambdas ends only the lambda, not the test.
        c.make(path);
        // Starts out filled so that leftovers show: a successful read must replace the three
        // bytes, even with nothing for empty.png, and a refused one must clear them.
        std::vector<unsigned char> bytes{1, 2, 3};
        std::string problem;
        // The return value and the problem text must agree: true goes with an empty text, false
        // with a reason.
        EXPECT_EQ(readImageFile(path.c_str(), bytes, problem), *c.problem == '\0');
        EXPECT_EQ(problem, c.problem);
        if (problem.empty())
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), readFile(path));
        else
            EXPECT_TRUE(bytes.empty());
    }
    fs::remove_all(folder);
}

TEST(ImageCheck, TheFormatIsToldByTheBytesAndOthersAreRefused)
{
    const std::string png = images::png(5, 3, {PNG_COLOR_TYPE_RGB, 8, false, false});
    const std::string jpeg = images::jpeg(5, 3, {3, false, false});
    const std::string bmp = images::bmp(5, 3, 24);
    EXPECT_EQ(check(png).format, ImageFormat::png);
    EXPECT_EQ(check(jpeg).format, ImageFormat::jpeg);
    EXPECT_EQ(check(bmp).format, ImageFormat::bmp);
    // None of these starts with a PNG, JPEG or BMP signature: no bytes at all, a TGA header with
    // zeros after it, a binary PPM with its 2 x 2 x 3 bytes of pixels, and the bare signature of a
    // PSD.
    for (const std::string& other : {std::string(), images::tgaHeader(4, 4) + std::string(48, '\0'),
                                     std::string("P6 2 2 255\n") + std::string(12, '\0'), std::string("8BPS")}) {
        const ImageCheck refused = check(other);
        EXPECT_FALSE(refused.sane());
        EXPECT_EQ(refused.format, ImageFormat::none);
        EXPECT_EQ(refused.problem, "not a PNG, JPEG or BMP image");
    }
}

TEST(ImageCheck, APngOrJpegMustBeWholeAndWithinTheBounds)
{
    const std::string png = images::png(64, 48, {PNG_COLOR_TYPE_RGB, 8, false, false});
    const std::string jpeg = images::jpeg(64, 48, {3, true, false});
    // The cuts and the broken byte count from the end of the file. The last 12 bytes are the IEND
    // chunk, the 4 before them the checksum of the IDAT chunk, and the 4 before those zlib's own
    // checksum, so changing the byte at size - 20 damages that one and leaves the compressed
    // pixels alone. For size, 4097 x 4097 is within 8192 a side but over 4096 x 4096 in all. One
    // bit per pixel keeps the large PNGs small.
    struct Case
    {
        const char* name;
        std::string bytes;
        // The whole text expected, empty for an image let through. Some texts are the libraries'
        // own: libpng itself turns down the width of 8193, while the JPEG of that width gets the
        // check's wording.
        const char* problem;
    } const cases[] = {
        {"png", png, ""},
        {"png cut in its pixels", png.substr(0, png.size() / 2), "the data ends too early"},
        {"png without its end", png.substr(0, png.size() - 12), "the data ends too early"},
        {"png with a broken pixel chunk", [&] { std::string b = png; b[png.size() - 20] ^= 0x55; return b; }(),
         "IDAT: incorrect data check"},
        {"png too wide", images::png(8193, 1, {PNG_COLOR_TYPE_GRAY, 1, false, false}),
         "Invalid IHDR data"},
        {"png too large", images::png(4097, 4097, {PNG_COLOR_TYPE_GRAY, 1, false, false}),
         "larger than 8192 pixels on a side or 4096 x 4096 in all"},
        {"png as large as may be", images::png(4096, 4096, {PNG_COLOR_TYPE_GRAY, 1, false, false}), ""},
        {"jpeg", jpeg, ""},
        {"jpeg cut in its pixels", jpeg.substr(0, jpeg.size() / 2), "the data ends too early"},
        {"jpeg cut in its headers", jpeg.substr(0, 40), "the data ends too early"},
        {"jpeg too wide", images::jpeg(8193, 1, {1, false, false}),
         "larger than 8192 pixels on a side or 4096 x 4096 in all"},
        {"jpeg as wide as may be", images::jpeg(8192, 1, {1, false, false}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.bytes).problem, c.problem);
    }
}

// A marker that says to skip more bytes than there are: the engine's
// loader would skip past its buffer.
TEST(ImageCheck, AJpegMarkerThatReachesPastTheDataIsRefused)
{
    const std::string jpeg = images::jpeg(8, 8, {3, false, false});
    // A comment marker, right after the start of image, that claims 60000 bytes.
    const std::string bytes = jpeg.substr(0, 2) + std::string("\xFF\xFE\xEA\x60", 4) + jpeg.substr(2, 100);
    // At most 100 bytes follow the marker, far fewer than it claims, so it is reported just like a
    // file cut short.
    EXPECT_EQ(check(bytes).problem, "the data ends too early");
}

TEST(ImageCheck, ABmpHeaderMustAgreeWithItsPixelsAndPalette)
{
    using images::BmpHeader;
    // A row of 5 one-byte pixels is padded to 8 bytes, so the pixels take 24 bytes and the file 54
    // + 16 + 24 = 94. The cases below spoil one field or byte of it at a time.
    const std::string eightBit = images::bmp(5, 3, 8, 4); // 4 colours, indices 0 to 3
    // Takes the bytes by value, as withWord does, so each case changes its own copy and eightBit
    // stays as it was.
    auto withByte = [](std::string bytes, std::size_t at, char value) {
        bytes[at] = value;
        return bytes;
    };
    // Overwrites a 4-byte little-endian header field: 10 is the offset of the pixels, 14 the size
    // of the info header, 18 the width, 22 the height, 30 the compression and 34 the size of the
    // pixel data.
    auto withWord = [](std::string bytes, std::size_t at, std::uint32_t value) {
        images::putLE(bytes, at, value, 4);
        return bytes;
    };
    // The file header's 14 bytes, the info header's 40 and 4 palette entries of 4 bytes put the
    // first pixel at 70. Adding 8 + 4 reaches the last pixel of the second stored row, adding 8 +
    // 7 the last byte of its padding.
    const std::size_t pixelsAt = 54 + 4 * 4;
    struct Case
    {
        const char* name;
        std::string bytes;
        // Where a case breaks several rules, this tells which is tested first: 60000 x 60000 is
        // refused for its size, not for the missing pixels, and a height of 4 for needing 32 bytes
        // where 24 are, not for the header's data size. The file cut by one byte lacks only
        // padding and is still refused. In the 4-bit case the byte 0x20 holds the third pixel in
        // its high half: index 2, where the palette has 0 and 1.
        const char* problem;
    } const cases[] = {
        {"8-bit", eightBit, ""},
        {"1-bit", images::bmp(9, 2, 1, 2), ""},
        {"4-bit", images::bmp(9, 2, 4, 16), ""},
        {"16-bit", images::bmp(4, 3, 16), ""},
        {"16-bit of odd width", images::bmp(3, 3, 16), "a 16-bit BMP of odd width, which is not read"},
        {"32-bit", images::bmp(3, 3, 32), ""},
        {"V5 header", images::bmp(3, 3, 24, 0, 124), ""},
        {"no data size in the header", withWord(images::bmp(5, 3, 24), 34, 0), ""},
        {"headers only", eightBit.substr(0, 40), "shorter than the BMP headers"},
        {"OS/2 header", withWord(eightBit, 14, 12), "an OS/2 BMP, which is not read"},
        {"run-length coded", withWord(eightBit, 30, 1), "a compressed BMP, which is not read"},
        {"bit fields", withWord(eightBit, 30, 3), "a compressed BMP, which is not read"},
        {"2 bits per pixel", withByte(eightBit, 28, 2), "a BMP of 2 bits per pixel, which is not read"},
        {"top-down", withWord(eightBit, 22, std::uint32_t(-3)),
         "a BMP of no width, no height or stored top-down, which is not read"},
        {"no width", withWord(eightBit, 18, 0), "a BMP of no width, no height or stored top-down, which is not read"},
        {"60000 x 60000", images::bmpHeader(BmpHeader{60000, 60000}) + std::string(64, '\0'),
         "larger than 8192 pixels on a side or 4096 x 4096 in all"},
        {"data inside the headers", withWord(eightBit, 10, 20), "its pixel data does not start after its headers"},
        {"data beyond the file", withWord(eightBit, 10, 100000), "its pixel data does not start after its headers"},
        {"cut short", eightBit.substr(0, eightBit.size() - 1), "its pixel data ends too early"},
        {"taller than its data", withWord(eightBit, 22, 4), "its pixel data ends too early"},
        {"data size too small", withWord(eightBit, 34, 8 * 3 - 5), "its header's data size does not match its pixels"},
        {"data size 4 GB", withWord(eightBit, 34, 0xFFFFFFFF), "its header's data size does not match its pixels"},
        {"index beyond the palette", withByte(eightBit, pixelsAt + 8 + 4, 4), "a pixel's colour lies beyond its palette"},
        // Row padding is no pixel.
        {"padding beyond the palette", withByte(eightBit, pixelsAt + 8 + 7, char(255)), ""},
        {"4-bit index beyond the palette", withByte(images::bmp(3, 1, 4, 2), 54 + 8 + 1, 0x20),
         "a pixel's colour lies beyond its palette"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageCheck result = check(c.bytes);
        EXPECT_EQ(result.problem, c.problem);
        // A refused BMP reports no format, although its signature was recognised.
        EXPECT_EQ(result.format, *c.problem ? ImageFormat::none : ImageFormat::bmp);
    }
}

// A scan repeated without end keeps libjpeg busy for minutes on a large
// image; the check stops at the bound, counted in scans, not in time: 500,
// or fewer for an image so large that as many would take long.
TEST(ImageCheck, AJpegIsReadToAtMostItsBoundOfScans)
{
    // The expected bounds agree with 500 or 2^29 divided by the number of pixels, rounded down,
    // whichever is less. 4096 x 4096 gives 32 and 2048 x 2048 gives 128; 1024 x 1048 gives 500.3,
    // so 500 holds, and one row more gives 499.8, so 499.
    struct Case
    {
        const char* name;
        int width, height;
        bool arithmetic;
        // Added to the 10 scans the file has already, so maxJpegScans - 10 copies land exactly on
        // the bound and 22 copies make 32.
        int copies; // of the last scan
        // One more than the bound when refused, since the scan that breaks it is counted too.
        int scansRead;
        const char* problem;
    } const cases[] = {
        {"progressive", 64, 48, false, 0, 10, ""},
        {"arithmetic progressive", 64, 48, true, 0, 10, ""},
        {"at the bound", 64, 48, false, maxJpegScans - 10, maxJpegScans, ""},
        {"one past the bound", 64, 48, false, maxJpegScans - 9, maxJpegScans + 1, "more than 500 scans"},
        {"20,000 copies", 64, 48, false, 20000, maxJpegScans + 1, "more than 500 scans"},
        {"20,000 copies, arithmetic", 64, 48, true, 20000, maxJpegScans + 1, "more than 500 scans"},
        {"the largest, at its bound", 4096, 4096, false, 22, 32, ""},
        {"the largest, past its bound", 4096, 4096, true, 1000, 33, "more than 32 scans"},
        {"a quarter of the largest, past its bound", 2048, 2048, false, 1000, 129, "more than 128 scans"},
        {"the largest with a bound of 500, past it", 1024, 1048, false, 1000, 501, "more than 500 scans"},
        {"a row larger, past its bound", 1024, 1049, false, 1000, 500, "more than 499 scans"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string jpeg = images::progressiveJpeg(c.width, c.height, c.arithmetic, c.width > 64);
        const ImageCheck result = check(images::withRepeatedLastScan(jpeg, c.copies));
        EXPECT_EQ(result.problem, c.problem);
        // The count shows that reading stopped at the bound: the problem alone would be the same
        // if all 20,010 scans had been read first.
        EXPECT_EQ(result.jpegScans, c.scansRead);
    }
}

// A CMYK JPEG as ImageMagick writes it is stored as YCCK, which libjpeg
// does not turn into the RGB the engine asks for: the guide says so.
TEST(ImageCheck, AYcckJpegIsRefusedAsTheEngineRefusesIt)
{
    // The samples go in as CMYK, and the callback changes only how they are stored. Their value of
    // 100 plays no part, as the refusal is about the colour space.
    const std::string ycck = images::encodeJpeg(
        8, 8, 4, JCS_CMYK, [](jpeg_compress_struct& info) { jpeg_set_colorspace(&info, JCS_YCCK); },
        [](int, int, int) { return JSAMPLE(100); });
    // The text is libjpeg's own error message, passed on unchanged.
    EXPECT_EQ(check(ycck).problem, "Unsupported color conversion request");
}
