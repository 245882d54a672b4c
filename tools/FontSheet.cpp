#include "FontSheet.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "FontLayout.h"

using namespace irr;
using namespace fontlayout;

namespace {

// A 13-pixel em gives DejaVu Sans Mono an advance of 8 pixels, and its own
// line spacing of 15 pixels: 12 rows above the baseline, room for the accents
// on capitals, and 3 below.
constexpr int kPixelSize = 13;

video::SColor colour(unsigned rgb)
{
    return video::SColor(255, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

struct FreeType
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeType()
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

// Copies the monochrome bitmap of the glyph in `slot` into the cell at (x, y).
// A glyph a pixel too wide for the cell moves left into its side bearing;
// whatever still lies outside the cell is cut off. The cell's upper-left
// pixel is the marker and stays so.
void copyGlyph(const FT_GlyphSlot slot, video::IImage* image, int x, int y)
{
    const FT_Bitmap& bitmap = slot->bitmap;
    const int width = static_cast<int>(bitmap.width);
    const int rows = static_cast<int>(bitmap.rows);
    int left = slot->bitmap_left;
    if (left + width > kCellWidth)
        left = kCellWidth - width;
    if (left < 0)
        left = 0;
    const int top = kBaseline - slot->bitmap_top;
    const video::SColor ink = colour(kInk);
    for (int row = 0; row < rows; ++row) {
        const unsigned char* bits = bitmap.buffer + row * bitmap.pitch;
        for (int column = 0; column < width; ++column) {
            if (!(bits[column >> 3] & (0x80 >> (column & 7))))
                continue;
            const int cx = left + column;
            const int cy = top + row;
            if (cx < 0 || cx >= kCellWidth || cy < 0 || cy >= kCellHeight || (cx == 0 && cy == 0))
                continue;
            image->setPixel(x + cx, y + cy, ink);
        }
    }
}

}  // namespace

video::IImage* drawFontSheet(video::IVideoDriver* driver, const char* fontFile, std::string& error)
{
    FreeType ft;
    if (FT_Init_FreeType(&ft.library) != 0) {
        error = "FreeType did not start";
        return nullptr;
    }
    if (FT_New_Face(ft.library, fontFile, 0, &ft.face) != 0) {
        error = std::string("cannot open the font ") + fontFile;
        return nullptr;
    }
    if (FT_Set_Pixel_Sizes(ft.face, 0, kPixelSize) != 0) {
        error = "the font has no scalable outlines";
        return nullptr;
    }

    video::IImage* image =
        driver->createImage(video::ECF_R8G8B8, core::dimension2d<u32>(kImageWidth, kImageHeight));
    image->fill(colour(kBackground));

    for (int c = kFirstChar; c <= kLastChar; ++c) {
        const int x = cellX(c);
        const int y = cellY(c);
        image->setPixel(x, y, colour(kUpperLeftMarker));
        image->setPixel(x + kCellWidth, y + kCellHeight, colour(kLowerRightMarker));
        if (isBlank(c))
            continue;
        // Hinted monochrome rendering: crisp pixels, nothing grey.
        if (FT_Load_Char(ft.face, static_cast<FT_ULong>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0 ||
            ft.face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
            image->drop();
            error = "cannot render character " + std::to_string(c);
            return nullptr;
        }
        if ((ft.face->glyph->advance.x >> 6) != kCellWidth) {
            image->drop();
            error = "the font is not monospaced at " + std::to_string(kCellWidth) + " pixels";
            return nullptr;
        }
        copyGlyph(ft.face->glyph, image, x, y);
    }

    // The three colours the engine reads first. (1,0) and (2,0) lie in the
    // space's cell, which has no ink.
    image->setPixel(1, 0, colour(kLowerRightMarker));
    image->setPixel(2, 0, colour(kBackground));
    return image;
}
