// Reads the text that the program drew with its own bitmap font out of a
// screenshot.
//
//   screen_text SCREENSHOT FONT X1 Y1 X2 Y2 [EXPECTED]
//
// Looks in the rectangle [X1, X2) x [Y1, Y2) of SCREENSHOT for left-aligned
// lines of text drawn in dark ink with the font image FONT, and prints them,
// one line each, with trailing blanks dropped. A character cell is read only
// when its ink matches a glyph of the font pixel for pixel; a cell that
// matches none is printed as U+FFFD. With EXPECTED (a text file) it prints
// what it read and exits with 1 unless the lines are exactly those of the
// file, each cut where the rectangle cuts it. Exit code 2: unusable input.
//
// The font image is in the engine's bitmap-font format: pixel (0,0) has the
// upper-left marker colour, (1,0) the lower-right marker colour (not itself a
// marker) and (2,0) the background colour. Every upper-left marker opens a
// glyph rectangle at its own position; the k-th lower-right marker in reading
// order closes the k-th rectangle one pixel before itself. The rectangles hold
// the characters 32, 33, ... in order. Pixels in them that are neither
// background nor marker are the glyph's ink.
#include <irrlicht.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

using namespace irr;

namespace {

// Text is drawn in the skin's near-black text colour, blended at most a
// little with what lies behind; every background the GUI draws is lighter.
constexpr u32 inkLimit = 48;

struct Glyph
{
    u32 code;
    int width;
    std::string key; // ink of the cell, row by row
    bool blank;
};

struct Bitmap
{
    int width = 0;
    int height = 0;
    std::vector<bool> ink;
    bool at(int x, int y) const { return ink[static_cast<size_t>(y) * width + x]; }
};

std::string cellKey(const Bitmap& image, int x, int y, int width, int height)
{
    std::string key;
    key.reserve(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            key.push_back(image.at(x + column, y + row) ? '#' : '.');
    return key;
}

bool loadFont(video::IImage* image, std::vector<Glyph>& glyphs, int& height)
{
    const core::dimension2d<u32> size = image->getDimension();
    if (size.Width < 3 || size.Height < 1)
        return false;
    const video::SColor upperLeft = image->getPixel(0, 0);
    const video::SColor lowerRight = image->getPixel(1, 0);
    const video::SColor background = image->getPixel(2, 0);

    std::vector<core::position2di> opened, closed;
    Bitmap font;
    font.width = static_cast<int>(size.Width);
    font.height = static_cast<int>(size.Height);
    font.ink.resize(static_cast<size_t>(font.width) * font.height);
    for (int y = 0; y < font.height; ++y)
        for (int x = 0; x < font.width; ++x) {
            const video::SColor c = image->getPixel(x, y);
            if (x == 1 && y == 0)
                continue;
            if (c == upperLeft)
                opened.emplace_back(x, y);
            else if (c == lowerRight)
                closed.emplace_back(x, y);
            else if (c != background)
                font.ink[static_cast<size_t>(y) * font.width + x] = true;
        }
    if (opened.empty() || closed.size() != opened.size())
        return false;

    height = 0;
    for (size_t k = 0; k < opened.size(); ++k) {
        const int width = closed[k].X - opened[k].X;
        const int h = closed[k].Y - opened[k].Y;
        if (width <= 0 || h <= 0 || (height && h != height))
            return false;
        height = h;
        Glyph glyph{static_cast<u32>(32 + k), width, cellKey(font, opened[k].X, opened[k].Y, width, h), false};
        glyph.blank = glyph.key.find('#') == std::string::npos;
        glyphs.push_back(glyph);
    }
    return true;
}

Bitmap inkOf(video::IImage* image)
{
    Bitmap bitmap;
    bitmap.width = static_cast<int>(image->getDimension().Width);
    bitmap.height = static_cast<int>(image->getDimension().Height);
    bitmap.ink.resize(static_cast<size_t>(bitmap.width) * bitmap.height);
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x) {
            const video::SColor c = image->getPixel(x, y);
            const u32 brightest = std::max({c.getRed(), c.getGreen(), c.getBlue()});
            bitmap.ink[static_cast<size_t>(y) * bitmap.width + x] = brightest < inkLimit;
        }
    return bitmap;
}

void appendUtf8(std::string& out, u32 code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

const u32 unreadable = 0xFFFD;

struct Reading
{
    std::vector<std::vector<u32>> lines;
    int x0 = 0;
    int score = 0;
};

class Reader
{
public:
    Reader(const Bitmap& screen, const std::vector<Glyph>& glyphs, int height, core::recti area)
        : glyphs(glyphs), height(height), area(area)
    {
        for (size_t i = 0; i < glyphs.size(); ++i)
            byKey[glyphs[i].width].emplace(glyphs[i].key, static_cast<int>(i)); // first one wins
        // What every cell of the area shows, looked up once.
        const int w = area.getWidth(), h = area.getHeight();
        for (const auto& [width, keys] : byKey) {
            std::vector<int>& shown = table[width];
            shown.assign(static_cast<size_t>(std::max(w, 0)) * std::max(h, 0), -1);
            for (int y = area.UpperLeftCorner.Y; y + height <= area.LowerRightCorner.Y; ++y)
                for (int x = area.UpperLeftCorner.X; x + width <= area.LowerRightCorner.X; ++x) {
                    const auto found = keys.find(cellKey(screen, x, y, width, height));
                    if (found != keys.end())
                        shown[index(x, y)] = found->second;
                }
        }
    }

    // The glyph whose ink the cell at (x, y) shows exactly, or -1.
    int glyphAt(int x, int y, int width) const { return table.at(width)[index(x, y)]; }

    // The text of the grid of lines through (x0, y0).
    Reading readFrom(int x0, int y0) const
    {
        Reading reading;
        reading.x0 = x0;
        int first = y0;
        while (first - height >= area.UpperLeftCorner.Y)
            first -= height;
        for (int y = first; y + height <= area.LowerRightCorner.Y; y += height) {
            std::vector<u32> line;
            int x = x0;
            while (true) {
                int found = -1;
                for (const auto& [width, keys] : byKey) {
                    if (x + width > area.LowerRightCorner.X)
                        continue;
                    found = glyphAt(x, y, width);
                    if (found >= 0)
                        break;
                }
                if (found >= 0) {
                    line.push_back(glyphs[found].code);
                    reading.score += glyphs[found].blank ? 0 : 1;
                    x += glyphs[found].width;
                    continue;
                }
                // Nothing matched: an unreadable cell of the narrowest width, if it fits.
                const int narrowest = byKey.begin()->first;
                if (x + narrowest > area.LowerRightCorner.X)
                    break;
                line.push_back(unreadable);
                reading.score -= 1;
                x += narrowest;
            }
            while (!line.empty() && line.back() != unreadable && glyphs[line.back() - 32].blank)
                line.pop_back();
            reading.lines.push_back(line);
        }
        while (!reading.lines.empty() && reading.lines.front().empty())
            reading.lines.erase(reading.lines.begin());
        while (!reading.lines.empty() && reading.lines.back().empty())
            reading.lines.pop_back();
        return reading;
    }

    // The best reading over every place where a glyph with ink is shown.
    Reading read() const
    {
        Reading best;
        bool any = false;
        std::map<std::pair<int, int>, bool> tried; // (x0, y0 modulo the line height)
        for (int y = area.UpperLeftCorner.Y; y + height <= area.LowerRightCorner.Y; ++y)
            for (int x = area.UpperLeftCorner.X; x < area.LowerRightCorner.X; ++x)
                for (const auto& [width, keys] : byKey) {
                    if (x + width > area.LowerRightCorner.X)
                        continue;
                    const int g = glyphAt(x, y, width);
                    if (g < 0 || glyphs[g].blank)
                        continue;
                    const auto grid = std::make_pair(x, (y - area.UpperLeftCorner.Y) % height);
                    if (tried.count(grid))
                        continue;
                    tried[grid] = true;
                    Reading reading = readFrom(x, y);
                    if (!any || reading.score > best.score) {
                        best = reading;
                        any = true;
                    }
                }
        return best;
    }

    int cellsFrom(int x0) const { return (area.LowerRightCorner.X - x0) / byKey.begin()->first; }

private:
    const std::vector<Glyph>& glyphs;
    int height;
    core::recti area;
    std::map<int, std::unordered_map<std::string, int>> byKey;
    std::map<int, std::vector<int>> table;

    size_t index(int x, int y) const
    {
        return static_cast<size_t>(y - area.UpperLeftCorner.Y) * area.getWidth() + (x - area.UpperLeftCorner.X);
    }
};

std::string trimRight(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\t'))
        text.pop_back();
    return text;
}

video::IImage* load(video::IVideoDriver* driver, const char* path)
{
    video::IImage* image = driver->createImageFromFile(path);
    if (!image)
        std::cerr << "screen_text: cannot read the image " << path << "\n";
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7 && argc != 8) {
        std::cerr << "usage: screen_text SCREENSHOT FONT X1 Y1 X2 Y2 [EXPECTED]\n";
        return 2;
    }
    SIrrlichtCreationParameters params;
    params.DriverType = video::EDT_NULL;
    params.LoggingLevel = ELL_NONE;
    IrrlichtDevice* device = createDeviceEx(params);
    if (!device) {
        std::cerr << "screen_text: no engine device\n";
        return 2;
    }
    video::IVideoDriver* driver = device->getVideoDriver();
    video::IImage* shot = load(driver, argv[1]);
    video::IImage* fontImage = load(driver, argv[2]);
    if (!shot || !fontImage)
        return 2;

    std::vector<Glyph> glyphs;
    int height = 0;
    if (!loadFont(fontImage, glyphs, height)) {
        std::cerr << "screen_text: " << argv[2] << " is not a bitmap font\n";
        return 2;
    }
    const Bitmap screen = inkOf(shot);
    core::recti area(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
    area.clipAgainst(core::recti(0, 0, screen.width, screen.height));

    const Reader reader(screen, glyphs, height, area);
    const Reading reading = reader.read();
    std::vector<std::string> lines;
    for (const auto& line : reading.lines) {
        std::string text;
        for (u32 code : line)
            appendUtf8(text, code);
        lines.push_back(text);
        std::cout << text << "\n";
    }
    shot->drop();
    fontImage->drop();
    device->drop();

    if (argc == 7)
        return 0;
    std::ifstream expectedFile(argv[7]);
    if (!expectedFile) {
        std::cerr << "screen_text: cannot read " << argv[7] << "\n";
        return 2;
    }
    std::vector<std::string> expected;
    const size_t cells = static_cast<size_t>(reader.cellsFrom(reading.x0));
    for (std::string line; std::getline(expectedFile, line);)
        expected.push_back(trimRight(line.substr(0, cells)));
    while (!expected.empty() && expected.back().empty())
        expected.pop_back();
    bool same = lines.size() == expected.size();
    for (size_t i = 0; i < std::max(lines.size(), expected.size()); ++i) {
        const std::string got = i < lines.size() ? lines[i] : "(nothing)";
        const std::string want = i < expected.size() ? expected[i] : "(nothing)";
        if (got != want) {
            std::cerr << "line " << i + 1 << ": read \"" << got << "\", expected \"" << want << "\"\n";
            same = false;
        }
    }
    return same ? 0 : 1;
}
