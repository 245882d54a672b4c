#include "Textures.h"

#include <cmath>
#include <cstdint>
#include <vector>

using namespace irr;

// Only +, -, *, / and sqrt go into a pixel (no sin, pow or exp), so the
// result does not depend on the maths library's rounding.

namespace {

// ---------------------------------------------------------------------------
// Randomness: an integer hash for noise lattices and a small seeded generator
// (SplitMix64) for layouts.

std::uint32_t hash(std::int32_t x, std::int32_t y, std::uint32_t seed)
{
    std::uint32_t h = seed * 0x9E3779B9u;
    h ^= static_cast<std::uint32_t>(x) * 0x85EBCA6Bu;
    h = (h << 13) | (h >> 19);
    h ^= static_cast<std::uint32_t>(y) * 0xC2B2AE35u;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

// A value in [0, 1) for each lattice point.
float lattice(std::int32_t x, std::int32_t y, std::uint32_t seed)
{
    return static_cast<float>(hash(x, y, seed) >> 8) * (1.0f / 16777216.0f);
}

class Random
{
public:
    explicit Random(std::uint64_t seed) : state(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // An integer in [low, high].
    int range(int low, int high) { return low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1)); }
    // A value in [0, 1).
    float uniform() { return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f); }

private:
    std::uint64_t state;
};

int wrap(int value, int period)
{
    const int r = value % period;
    return r < 0 ? r + period : r;
}

float fract(float v) { return v - std::floor(v); }

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

float smoothstep(float edge0, float edge1, float v)
{
    const float t = clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

float mix(float a, float b, float t) { return a + (b - a) * t; }

// Value noise on a lattice that repeats every `period` cells in both
// directions; x and y are in lattice cells.
float valueNoise(float x, float y, int period, std::uint32_t seed)
{
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const int x0 = wrap(static_cast<int>(fx), period);
    const int y0 = wrap(static_cast<int>(fy), period);
    const int x1 = (x0 + 1) % period;
    const int y1 = (y0 + 1) % period;
    float tx = x - fx;
    float ty = y - fy;
    tx = tx * tx * (3.0f - 2.0f * tx);
    ty = ty * ty * (3.0f - 2.0f * ty);
    const float top = mix(lattice(x0, y0, seed), lattice(x1, y0, seed), tx);
    const float bottom = mix(lattice(x0, y1, seed), lattice(x1, y1, seed), tx);
    return mix(top, bottom, ty);
}

// Fractal noise in [0, 1] at texture coordinates u, v in [0, 1), repeating
// with the texture: `cells` lattice cells across the first octave, twice as
// many each further octave, each half as strong.
float fbm(float u, float v, int cells, int octaves, std::uint32_t seed)
{
    float sum = 0.0f;
    float amplitude = 1.0f;
    float total = 0.0f;
    for (int octave = 0; octave < octaves; ++octave) {
        sum += amplitude * valueNoise(u * cells, v * cells, cells, seed + 101u * octave);
        total += amplitude;
        amplitude *= 0.5f;
        cells *= 2;
    }
    return sum / total;
}

// ---------------------------------------------------------------------------
// A square float canvas, turned into an engine image at the end.

struct Rgb
{
    float r, g, b;
};

Rgb operator*(Rgb c, float k) { return {c.r * k, c.g * k, c.b * k}; }
Rgb mix(Rgb a, Rgb b, float t) { return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)}; }
Rgb rgb(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f}; }

class Canvas
{
public:
    explicit Canvas(int size) : size(size), pixels(static_cast<std::size_t>(size) * size, Rgb{0, 0, 0}) {}

    Rgb& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * size + x]; }

    video::IImage* toImage(video::IVideoDriver* driver) const
    {
        video::IImage* image = driver->createImage(video::ECF_R8G8B8, core::dimension2d<u32>(size, size));
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const Rgb& c = pixels[static_cast<std::size_t>(y) * size + x];
                image->setPixel(x, y, video::SColor(255, channel(c.r), channel(c.g), channel(c.b)));
            }
        return image;
    }

    const int size;

private:
    static u32 channel(float v) { return static_cast<u32>(clamp01(v) * 255.0f + 0.5f); }

    std::vector<Rgb> pixels;
};

// Light for a height field, lit from the upper left: 1 on flat ground, more
// on slopes facing the light, less on slopes facing away. The field wraps.
class Relief
{
public:
    explicit Relief(int size) : size(size), heights(static_cast<std::size_t>(size) * size, 0.0f) {}

    float& at(int x, int y) { return heights[static_cast<std::size_t>(wrap(y, size)) * size + wrap(x, size)]; }

    float light(int x, int y, float steepness)
    {
        const float dx = (at(x + 1, y) - at(x - 1, y)) * 0.5f * steepness;
        const float dy = (at(x, y + 1) - at(x, y - 1)) * 0.5f * steepness;
        // Normal (-dx, -dy, 1), light direction (-1, -1, 1.6) normalised.
        const float lx = -1.0f, ly = -1.0f, lz = 1.6f;
        const float lightLength = std::sqrt(lx * lx + ly * ly + lz * lz);
        const float normalLength = std::sqrt(dx * dx + dy * dy + 1.0f);
        const float lambert = (-dx * lx - dy * ly + lz) / (normalLength * lightLength);
        const float flat = lz / lightLength;
        return 0.35f + 0.65f * lambert / flat;
    }

    const int size;

private:
    std::vector<float> heights;
};

}  // namespace

// ---------------------------------------------------------------------------

video::IImage* drawFloorTiles(video::IVideoDriver* driver)
{
    constexpr int kSize = 512;
    constexpr int kTiles = 8;
    constexpr int kTile = kSize / kTiles;
    constexpr float kGrout = 2.5f;  // half the joint's width

    const Rgb stones[] = {rgb(200, 182, 150), rgb(184, 168, 140), rgb(206, 176, 138), rgb(176, 166, 150)};
    Random random(0x7115u);
    Rgb tileColour[kTiles][kTiles];
    for (auto& row : tileColour)
        for (Rgb& c : row)
            c = stones[random.range(0, 3)] * (0.92f + 0.12f * random.uniform());

    Canvas canvas(kSize);
    Relief relief(kSize);
    std::vector<float> joint(static_cast<std::size_t>(kSize) * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float u = (x + 0.5f) / kSize, v = (y + 0.5f) / kSize;
            const float lx = static_cast<float>(x % kTile) + 0.5f;
            const float ly = static_cast<float>(y % kTile) + 0.5f;
            const float edge = std::fmin(std::fmin(lx, kTile - lx), std::fmin(ly, kTile - ly));
            // Slightly worn, uneven joints.
            const float ragged = kGrout + 1.2f * (fbm(u, v, 64, 2, 11u) - 0.5f);
            const float inTile = smoothstep(ragged, ragged + 1.0f, edge);
            const float bevel = smoothstep(ragged, ragged + 5.0f, edge);
            relief.at(x, y) = 3.0f * bevel + 0.8f * fbm(u, v, 128, 3, 12u);
            joint[static_cast<std::size_t>(y) * kSize + x] = inTile;

            const Rgb& base = tileColour[y / kTile][x / kTile];
            const float mottle = 0.86f + 0.24f * fbm(u, v, 16, 5, 13u);
            const float grain = 0.96f + 0.08f * lattice(x, y, 14u);
            const Rgb stone = base * (mottle * grain);
            const Rgb grout = rgb(96, 90, 82) * (0.9f + 0.2f * lattice(x, y, 15u));
            canvas.at(x, y) = mix(grout, stone, inTile);
        }
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            canvas.at(x, y) = canvas.at(x, y) * relief.light(x, y, 0.7f);
    return canvas.toImage(driver);
}

video::IImage* drawStoneBlocks(video::IVideoDriver* driver)
{
    constexpr int kSize = 512;
    constexpr int kCourses = 8;
    constexpr int kCourse = kSize / kCourses;
    constexpr int kMinBlock = 80;
    constexpr int kMaxBlock = 176;

    // Each course: blocks of random widths that fill the width exactly, the
    // course shifted by a random amount.
    struct Course
    {
        int shift;
        std::vector<int> ends;  // right end of each block
        std::vector<Rgb> colours;
    };
    const Rgb rocks[] = {rgb(138, 132, 122), rgb(124, 120, 114), rgb(146, 134, 116), rgb(118, 116, 120)};
    Random random(0x5709Eu);
    Course courses[kCourses];
    for (Course& course : courses) {
        course.shift = random.range(0, kSize - 1);
        int x = 0;
        while (x < kSize) {
            int width = random.range(kMinBlock, kMaxBlock);
            if (kSize - (x + width) < kMinBlock)
                width = kSize - x;
            x += width;
            course.ends.push_back(x);
            course.colours.push_back(rocks[random.range(0, 3)] * (0.85f + 0.25f * random.uniform()));
        }
    }

    Canvas canvas(kSize);
    Relief relief(kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float u = (x + 0.5f) / kSize, v = (y + 0.5f) / kSize;
            // Warped coordinates make the block outlines rough and irregular.
            const float wx = x + 10.0f * (fbm(u, v, 16, 3, 21u) - 0.5f);
            const float wy = y + 10.0f * (fbm(u, v, 16, 3, 22u) - 0.5f);
            const float row = std::floor(wy / kCourse);
            const Course& course = courses[wrap(static_cast<int>(row), kCourses)];
            const float along = wx - course.shift - kSize * std::floor((wx - course.shift) / kSize);
            std::size_t block = 0;
            while (block + 1 < course.ends.size() && along >= course.ends[block])
                ++block;
            const float start = block == 0 ? 0.0f : static_cast<float>(course.ends[block - 1]);
            const float end = static_cast<float>(course.ends[block]);
            const float top = row * kCourse;
            const float edge = std::fmin(std::fmin(along - start, end - along), std::fmin(wy - top, top + kCourse - wy));

            const float mortarWidth = 3.0f + 2.5f * fbm(u, v, 32, 2, 23u);
            const float inStone = smoothstep(mortarWidth, mortarWidth + 1.5f, edge);
            const float rough = fbm(u, v, 32, 5, 24u);
            // Rounded, chipped edges and a rough face.
            const float dome = smoothstep(mortarWidth, mortarWidth + 14.0f, edge);
            relief.at(x, y) = inStone * (6.0f * dome + 5.0f * rough) + (1.0f - inStone) * 1.5f * rough;

            const Rgb stone = course.colours[block] * (0.78f + 0.36f * fbm(u, v, 8, 5, 25u)) *
                              (0.94f + 0.1f * lattice(x, y, 26u));
            const Rgb mortar = rgb(84, 80, 74) * (0.85f + 0.3f * lattice(x, y, 27u));
            canvas.at(x, y) = mix(mortar, stone, inStone);
        }
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            canvas.at(x, y) = canvas.at(x, y) * relief.light(x, y, 0.8f);
    return canvas.toImage(driver);
}

namespace {

// The wood of one board at (along, across) board coordinates in pixels.
Rgb wood(float along, float across, std::uint32_t seed, float tint)
{
    const float u = along / 256.0f, v = across / 256.0f;
    // Long, slightly wavy grain lines across the board's width.
    const float wave = fbm(fract(u * 0.5f), fract(v), 4, 3, seed);
    const float rings = fract(across * 0.09f + 6.0f * wave);
    const float line = 1.0f - 2.0f * std::fabs(rings - 0.5f);  // triangle wave
    const float grain = smoothstep(0.55f, 1.0f, line);
    const float streaks = fbm(fract(u * 0.25f), fract(v * 4.0f), 8, 4, seed + 7u);
    const Rgb light = rgb(204, 152, 94), dark = rgb(150, 100, 56);
    return mix(light, dark, 0.55f * grain + 0.45f * streaks) * tint;
}

}  // namespace

video::IImage* drawCrate(video::IVideoDriver* driver)
{
    constexpr int kSize = 256;
    constexpr float kFrame = 34.0f;      // width of the border boards
    constexpr float kBrace = 17.0f;      // half width of the diagonal brace
    constexpr int kPlanks = 4;
    constexpr float kPlank = kSize / static_cast<float>(kPlanks);

    Canvas canvas(kSize);
    const float diagonal = 0.70710678f;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            const float toLeft = px, toRight = kSize - px, toTop = py, toBottom = kSize - py;
            const float border = std::fmin(std::fmin(toLeft, toRight), std::fmin(toTop, toBottom));
            // Distance from the brace's centre line, lower left to upper right.
            const float braceOffset = (px + py - kSize) * diagonal;
            const float braceDistance = std::fabs(braceOffset);

            Rgb colour;
            float edge;   // distance to the board's own edge
            float shade;  // shadow of boards lying on top
            if (border < kFrame) {
                // Border boards: the top and bottom ones run the full width,
                // the side ones fit between them.
                const bool horizontal = toTop < kFrame || toBottom < kFrame;
                if (horizontal) {
                    const float inner = toTop < kFrame ? kFrame - toTop : kFrame - toBottom;
                    edge = std::fmin(std::fmin(toLeft, toRight), std::fmin(inner, kFrame - inner));
                    colour = wood(px, py, toTop < kFrame ? 31u : 32u, 1.0f);
                } else {
                    const float inner = toLeft < kFrame ? kFrame - toLeft : kFrame - toRight;
                    edge = std::fmin(std::fmin(toTop - kFrame, toBottom - kFrame), std::fmin(inner, kFrame - inner));
                    colour = wood(py, px, toLeft < kFrame ? 33u : 34u, 0.96f);
                }
                shade = 1.0f;
            } else if (braceDistance < kBrace) {
                edge = std::fmin(kBrace - braceDistance, border - kFrame + 6.0f);
                colour = wood((px - py) * diagonal + kSize, braceOffset + kBrace, 35u, 1.04f);
                shade = 0.55f + 0.45f * smoothstep(0.0f, 7.0f, border - kFrame);
            } else {
                const int plank = static_cast<int>(py / kPlank);
                const float inner = py - plank * kPlank;
                edge = std::fmin(inner, kPlank - inner);
                colour = wood(px, py, 40u + plank, 0.84f + 0.05f * (plank % 2));
                // Planks lie underneath: the frame and the brace shadow them.
                shade = (0.55f + 0.45f * smoothstep(0.0f, 7.0f, border - kFrame)) *
                        (0.55f + 0.45f * smoothstep(0.0f, 7.0f, braceDistance - kBrace));
            }
            // Dark gaps between boards and a rounded rim on each board.
            const float rim = 0.45f + 0.55f * smoothstep(0.0f, 2.5f, edge);
            canvas.at(x, y) = colour * (rim * shade);
        }

    // Nail heads where the boards cross.
    const float nails[][2] = {{17, 17},   {239, 17},  {17, 239},  {239, 239}, {128, 17},  {128, 239},
                              {17, 128},  {239, 128}, {50, 206},  {206, 50}};
    for (const auto& nail : nails)
        for (int y = static_cast<int>(nail[1]) - 5; y <= static_cast<int>(nail[1]) + 5; ++y)
            for (int x = static_cast<int>(nail[0]) - 5; x <= static_cast<int>(nail[0]) + 5; ++x) {
                const float dx = x + 0.5f - nail[0], dy = y + 0.5f - nail[1];
                const float r = std::sqrt(dx * dx + dy * dy);
                if (r > 4.0f)
                    continue;
                const float highlight = clamp01(1.0f - ((dx + 1.5f) * (dx + 1.5f) + (dy + 1.5f) * (dy + 1.5f)) / 6.0f);
                const Rgb iron = mix(rgb(70, 70, 74), rgb(200, 200, 204), highlight);
                canvas.at(x, y) = mix(iron, canvas.at(x, y) * 0.6f, smoothstep(3.0f, 4.0f, r));
            }
    return canvas.toImage(driver);
}

video::IImage* drawBallPattern(video::IVideoDriver* driver)
{
    constexpr int kSize = 256;
    constexpr int kColumns = 8;  // around the ball
    constexpr int kRows = 4;     // pole to pole: squares on the equator
    constexpr float kSeam = 1.5f;

    const Rgb red = rgb(214, 44, 38), cream = rgb(246, 236, 212), seamColour = rgb(40, 28, 26);
    Canvas canvas(kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float su = (x + 0.5f) * kColumns / kSize, sv = (y + 0.5f) * kRows / kSize;
            const int column = static_cast<int>(su), row = static_cast<int>(sv);
            const float cellWidth = static_cast<float>(kSize) / kColumns;
            const float cellHeight = static_cast<float>(kSize) / kRows;
            const float edge = std::fmin(std::fmin(fract(su), 1.0f - fract(su)) * cellWidth,
                                         std::fmin(fract(sv), 1.0f - fract(sv)) * cellHeight);
            const Rgb face = ((column + row) % 2 == 0) ? red : cream;
            const float u = (x + 0.5f) / kSize, v = (y + 0.5f) / kSize;
            const Rgb leather = face * (0.95f + 0.08f * fbm(u, v, 32, 3, 51u));
            canvas.at(x, y) = mix(seamColour, leather, smoothstep(kSeam - 0.5f, kSeam + 0.5f, edge));
        }
    return canvas.toImage(driver);
}
