// The media that the build draws into ./media, read back through the engine
// as the program reads them (null driver: no display needed).
#include <gtest/gtest.h>
#include <irrlicht.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tools/FontLayout.h"

using namespace irr;
using namespace fontlayout;

namespace {

// Checks the drawn font sheet and textures from two sides: as the engine decodes them, and as raw
// bytes on disk. The font tests go through the Media fixture's device and compare the engine's
// glyph rectangles and pixels with the grid that fontlayout computes. The texture test reads each
// file twice, first for its leading bytes and then as a decoded image. The bitmap header test
// needs no device and works from bytes alone. Paths are relative, so the tests must run in the
// directory that holds media.
const char* const kFontFile = "./media/fontcourier.bmp";

class Media : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SIrrlichtCreationParameters parameters;
        parameters.DriverType = video::EDT_NULL;
        parameters.LoggingLevel = ELL_NONE;
        device = createDeviceEx(parameters);
        // A fatal failure here makes gtest skip the test body, so tests may use driver and gui
        // without checking them.
        ASSERT_NE(device, nullptr);
        driver = device->getVideoDriver();
        gui = device->getGUIEnvironment();
    }
    void TearDown() override
    {
        // gtest calls TearDown even when SetUp failed, so the device can still be null here.
        if (device)
            device->drop();
    }

    IrrlichtDevice* device = nullptr;
    // Borrowed from the device, like gui: neither is dropped, and both are unusable once the
    // device is gone.
    video::IVideoDriver* driver = nullptr;
    gui::IGUIEnvironment* gui = nullptr;
};

// A file that can't be opened gives an empty vector, so callers check the size before they index.
std::vector<unsigned char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads four bytes, lowest first, without a bounds check: at + 3 must lie inside b. For example 36
// 00 03 00 (hex) gives 0x30036 = 196662. The top byte is widened to unsigned first, because
// shifting it as an int could run into the sign bit.
std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Leaves out alpha, so comparisons depend on colour only.
unsigned rgbOf(video::SColor c) { return (c.getRed() << 16) | (c.getGreen() << 8) | c.getBlue(); }

// The pixels of character c's cell, as 0xRRGGBB, row by row.
std::vector<unsigned> cellPixels(video::IImage* sheet, int c)
{
    std::vector<unsigned> pixels;
    for (int y = 0; y < kCellHeight; ++y)
        for (int x = 0; x < kCellWidth; ++x)
            pixels.push_back(rgbOf(sheet->getPixel(cellX(c) + x, cellY(c) + y)));
    return pixels;
}

}  // namespace

TEST_F(Media, EngineReadsOneGlyphPerCharacterOnTheCellGrid)
{
    gui::IGUIFont* font = gui->getFont(kFontFile);
    ASSERT_NE(font, nullptr);
    // Must come before the cast below, which is unchecked and valid only for a bitmap font.
    ASSERT_EQ(font->getType(), gui::EGFT_BITMAP);
    gui::IGUIFontBitmap* bitmapFont = static_cast<gui::IGUIFontBitmap*>(font);

    const core::array<core::rect<s32>>& glyphs = bitmapFont->getSpriteBank()->getPositions();
    // Fatal, because the loop indexes glyphs up to kGlyphCount - 1.
    ASSERT_EQ(glyphs.size(), static_cast<u32>(kGlyphCount));
    for (int c = kFirstChar; c <= kLastChar; ++c) {
        SCOPED_TRACE(c);
        const core::rect<s32>& glyph = glyphs[c - kFirstChar];
        EXPECT_EQ(glyph.UpperLeftCorner.X, cellX(c));
        EXPECT_EQ(glyph.UpperLeftCorner.Y, cellY(c));
        EXPECT_EQ(glyph.getWidth(), kCellWidth);
        EXPECT_EQ(glyph.getHeight(), kCellHeight);
        const wchar_t text[] = {static_cast<wchar_t>(c), 0};
        // Sprites must follow character order without gaps, so that a character's sprite number is
        // its distance from kFirstChar.
        EXPECT_EQ(bitmapFont->getSpriteNoFromChar(text), static_cast<u32>(c - kFirstChar));
        const core::dimension2du size = font->getDimension(text);
        EXPECT_EQ(size.Width, static_cast<u32>(kCellWidth));
        EXPECT_EQ(size.Height, static_cast<u32>(kCellHeight));
    }
    EXPECT_EQ(font->getKerningWidth(), 0);
    EXPECT_EQ(font->getKerningHeight(), 0);
}

TEST_F(Media, StatusLinesFitTheStatusPanel)
{
    gui::IGUIFont* font = gui->getFont(kFontFile);
    ASSERT_NE(font, nullptr);
    // The panel spans (10, 10) to (150, 60), with the skin's text padding on both sides.
    const s32 panelWidth = 140, panelHeight = 50;
    const s32 textWidth = panelWidth - 2 * gui->getSkin()->getSize(gui::EGDS_TEXT_DISTANCE_X);
    const wchar_t* const lines[] = {L"FPS: 1234", L"OBJCOUNT: 16384", L"SHOOTSTR: -120"};
    s32 height = 0;
    for (const wchar_t* line : lines) {
        SCOPED_TRACE(core::stringc(line).c_str());
        const core::dimension2du size = font->getDimension(line);
        // Holds only if every character advances by exactly one cell, with no kerning. The longest
        // line has 15 characters, so it takes 120 pixels at a cell width of 8.
        EXPECT_EQ(size.Width, kCellWidth * core::stringw(line).size());
        EXPECT_LE(static_cast<s32>(size.Width), textWidth);
        height += static_cast<s32>(size.Height);
    }
    // Three lines at the largest allowed cell height, 15, take 45 of the 50 pixels.
    EXPECT_LE(height, panelHeight);
    EXPECT_GE(kCellWidth, 7);
    EXPECT_LE(kCellWidth, 8);
    EXPECT_GE(kCellHeight, 12);
    EXPECT_LE(kCellHeight, 15);
}

TEST_F(Media, GlyphsAreWhiteInkOnTheBackgroundAndTellApart)
{
    video::IImage* sheet = driver->createImageFromFile(kFontFile);
    ASSERT_NE(sheet, nullptr);
    // The engine takes its marker and background colours from the sheet's first three pixels, so
    // their order matters.
    EXPECT_EQ(rgbOf(sheet->getPixel(0, 0)), kUpperLeftMarker);
    EXPECT_EQ(rgbOf(sheet->getPixel(1, 0)), kLowerRightMarker);
    EXPECT_EQ(rgbOf(sheet->getPixel(2, 0)), kBackground);

    std::set<std::vector<unsigned>> printable;
    for (int c = kFirstChar; c <= kLastChar; ++c) {
        SCOPED_TRACE(c);
        std::vector<unsigned> pixels = cellPixels(sheet, c);
        EXPECT_EQ(pixels[0], kUpperLeftMarker);
        if (c == kFirstChar) {
            // The engine's colour samples sit in the space's cell.
            pixels[1] = kBackground;
        }
        // The marker has been checked; overwriting it leaves only ink and background for the loop
        // below.
        pixels[0] = kBackground;
        int ink = 0;
        for (unsigned p : pixels) {
            EXPECT_TRUE(p == kInk || p == kBackground) << std::hex << p;
            ink += p == kInk;
        }
        const bool blank = c == ' ' || isBlank(c) || c == 0xA0;  // 0xA0: no-break space
        if (blank)
            EXPECT_EQ(ink, 0);
        else
            EXPECT_GT(ink, 0);
        // insert reports false when an equal pixel grid is already in the set. Characters above
        // '~' are not compared.
        if (c <= '~')
            EXPECT_TRUE(printable.insert(pixels).second) << "looks like another ASCII glyph";
        // The lower right marker lies one pixel beyond the cell both ways, outside what cellPixels
        // returns.
        EXPECT_EQ(rgbOf(sheet->getPixel(cellX(c) + kCellWidth, cellY(c) + kCellHeight)), kLowerRightMarker);
    }
    sheet->drop();
}

TEST(MediaFiles, BitmapsAreUncompressedBottomUp24Bit)
{
    // The engine's BMP reader refuses compressed and top-down files.
    for (const char* path : {"./media/fontcourier.bmp", "./media/wall.bmp"}) {
        SCOPED_TRACE(path);
        const std::vector<unsigned char> bmp = readFile(path);
        // 14 bytes of file header plus 40 of info header; it also keeps the fixed offsets below
        // within the data.
        ASSERT_GE(bmp.size(), 54u);
        EXPECT_EQ(bmp[0], 'B');
        EXPECT_EQ(bmp[1], 'M');
        EXPECT_EQ(le32(bmp, 2), bmp.size());
        EXPECT_EQ(le32(bmp, 10), 54u);                            // pixels right after the headers
        EXPECT_EQ(le32(bmp, 14), 40u);                            // the plain info header
        // Signed, since a top-down bitmap stores a negative height.
        const std::int32_t width = static_cast<std::int32_t>(le32(bmp, 18));
        const std::int32_t height = static_cast<std::int32_t>(le32(bmp, 22));
        EXPECT_EQ(width, 256);
        EXPECT_EQ(height, 256);                                   // positive: bottom-up
        EXPECT_EQ(bmp[26] | (bmp[27] << 8), 1);                   // planes
        EXPECT_EQ(bmp[28] | (bmp[29] << 8), 24);                  // bits per pixel
        EXPECT_EQ(le32(bmp, 30), 0u);                             // no compression
        // Rows are padded to a multiple of 4 bytes. Here 256 * 3 = 768 needs no padding, giving 54
        // + 768 * 256 = 196662 bytes.
        EXPECT_EQ(bmp.size(), 54u + static_cast<std::size_t>((width * 3 + 3) / 4 * 4) * height);
    }
}

TEST_F(Media, TexturesLoadAtTheirSizeFormatAndShowRealVariation)
{
    struct Texture
    {
        const char* path;
        u32 size;
        std::vector<unsigned char> magic;
    };
    const Texture textures[] = {
        {"./media/wall.jpg", 512, {0xFF, 0xD8, 0xFF}},
        {"./media/rockwall.png", 512, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}},
        {"./media/structure.jpg", 256, {0xFF, 0xD8, 0xFF}},
        {"./media/wall.bmp", 256, {'B', 'M'}},
    };
    // One entry per texture in the order of textures, so an index fits both.
    std::vector<std::vector<double>> means;
    for (const Texture& t : textures) {
        SCOPED_TRACE(t.path);
        const std::vector<unsigned char> bytes = readFile(t.path);
        ASSERT_GE(bytes.size(), t.magic.size());
        EXPECT_TRUE(std::equal(t.magic.begin(), t.magic.end(), bytes.begin())) << "not the format its name says";

        video::IImage* image = driver->createImageFromFile(t.path);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->getDimension().Width, t.size);
        EXPECT_EQ(image->getDimension().Height, t.size);
        EXPECT_EQ(image->getColorFormat(), video::ECF_R8G8B8);

        double sum[3] = {0, 0, 0}, lumaSum = 0, lumaSquares = 0;
        std::set<unsigned> colours;
        for (u32 y = 0; y < t.size; ++y)
            for (u32 x = 0; x < t.size; ++x) {
                const video::SColor c = image->getPixel(x, y);
                sum[0] += c.getRed();
                sum[1] += c.getGreen();
                sum[2] += c.getBlue();
                const double luma = 0.299 * c.getRed() + 0.587 * c.getGreen() + 0.114 * c.getBlue();
                lumaSum += luma;
                lumaSquares += luma * luma;
                colours.insert(rgbOf(c));
            }
        // createImageFromFile hands over a reference. The checks since the null test are
        // non-fatal, so this drop is always reached.
        image->drop();
        const double n = static_cast<double>(t.size) * t.size;
        // Standard deviation of the brightness: the root of the mean square minus the squared
        // mean. Half the pixels at 100 and half at 124 give exactly 12, which is still too little.
        const double spread = std::sqrt(lumaSquares / n - (lumaSum / n) * (lumaSum / n));
        EXPECT_GT(spread, 12.0) << "brightness hardly varies";
        EXPECT_GT(colours.size(), 64u) << "a flat fill or a stencil of a few colours";
        means.push_back({sum[0] / n, sum[1] / n, sum[2] / n});
    }
    // Each is its own picture: their average colours lie well apart.
    for (std::size_t i = 0; i < means.size(); ++i)
        for (std::size_t j = i + 1; j < means.size(); ++j) {
            const double dr = means[i][0] - means[j][0], dg = means[i][1] - means[j][1], db = means[i][2] - means[j][2];
            // Straight-line distance between average colours, each pair once. A difference of 12
            // in every channel gives about 20.8 and passes; 11 gives about 19.1 and fails.
            EXPECT_GT(std::sqrt(dr * dr + dg * dg + db * db), 20.0) << textures[i].path << " vs " << textures[j].path;
        }
}
