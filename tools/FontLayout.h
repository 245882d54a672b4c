#pragma once
// Layout of media/fontcourier.bmp, the GUI font, in the engine's bitmap-font
// image format. Pixel (0,0) is the upper-left marker colour, (1,0) the
// lower-right marker colour and (2,0) the background colour. Each glyph is a
// cell of kCellWidth x kCellHeight pixels whose upper-left pixel is an
// upper-left marker; its lower-right marker sits one pixel diagonally past the
// cell's lower-right corner, so cells lie on a grid with a one-pixel gap.
// Cell k holds character kFirstChar + k, kColumns cells to a row, character
// codes kFirstChar to kLastChar with none left out. Glyph pixels are pure
// white on the background, drawn without antialiasing, so a glyph drawn in a
// colour is exactly that colour.

namespace fontlayout {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 15;
constexpr int kBaseline = 12;  // rows of the cell above the baseline
constexpr int kFirstChar = 32;
constexpr int kLastChar = 255;
constexpr int kGlyphCount = kLastChar - kFirstChar + 1;
constexpr int kColumns = 16;
constexpr int kRows = (kGlyphCount + kColumns - 1) / kColumns;
constexpr int kImageWidth = 256;
constexpr int kImageHeight = 256;

// Control characters 127 to 159 have empty cells.
constexpr bool isBlank(int c) { return c >= 127 && c <= 159; }

// Upper-left pixel of the cell of character c.
constexpr int cellX(int c) { return ((c - kFirstChar) % kColumns) * (kCellWidth + 1); }
constexpr int cellY(int c) { return ((c - kFirstChar) / kColumns) * (kCellHeight + 1); }

static_assert(kColumns * (kCellWidth + 1) <= kImageWidth, "the cells fit across the image");
static_assert(kRows * (kCellHeight + 1) <= kImageHeight, "the cells fit down the image");

// Marker and background colours as 0xRRGGBB.
constexpr unsigned kUpperLeftMarker = 0xFFFF00;
constexpr unsigned kLowerRightMarker = 0xFF0000;
constexpr unsigned kBackground = 0x000000;
constexpr unsigned kInk = 0xFFFFFF;

}  // namespace fontlayout
