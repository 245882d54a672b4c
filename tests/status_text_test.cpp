/*
 * Pins the exact status text built from a frame rate, a body count and a shot strength, and the
 * clock arithmetic behind frame times. The checks call the functions with fixed values and open no
 * window.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/StatusText.h"

using namespace irr;

struct StatusCase
{
    s32 fps;
    u32 bodies;
    f32 shootStrength;
    const wchar_t* expected;
};

TEST(StatusText, ThreeLinesWithTruncatedShotStrength)
{
    // The strength is cut toward zero, not rounded down: -3.5 gives -3, and -0.9 gives 0 without a
    // minus sign.
    const StatusCase cases[] = {
        {60, 81, 30.0f, L"FPS: 60\nOBJCOUNT: 81\nSHOOTSTR: 30"},
        {60, 81, 29.9f, L"FPS: 60\nOBJCOUNT: 81\nSHOOTSTR: 29"},
        {60, 81, -3.5f, L"FPS: 60\nOBJCOUNT: 81\nSHOOTSTR: -3"},
        {60, 81, -0.9f, L"FPS: 60\nOBJCOUNT: 81\nSHOOTSTR: 0"},
        {0, 0, 30.0f, L"FPS: 0\nOBJCOUNT: 0\nSHOOTSTR: 30"},
        {1234, 16384, 0.0f, L"FPS: 1234\nOBJCOUNT: 16384\nSHOOTSTR: 0"},
        {7, std::numeric_limits<u32>::max(), -120.0f, L"FPS: 7\nOBJCOUNT: 4294967295\nSHOOTSTR: -120"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.shootStrength);
        EXPECT_EQ(formatStatusText(c.fps, c.bodies, c.shootStrength), core::stringw(c.expected));
    }
}

TEST(FrameClock, ElapsedTimeIsTheUnsignedDifferenceAcrossTheWrap)
{
    EXPECT_EQ(elapsedMilliseconds(1016u, 1000u), 16u);
    EXPECT_EQ(elapsedMilliseconds(1000u, 1000u), 0u);
    // Five steps from 0xFFFFFFFB reach 0 and five more reach 5, so the difference modulo 2^32 is
    // 10.
    EXPECT_EQ(elapsedMilliseconds(5u, 0xFFFFFFFBu), 10u);
    EXPECT_EQ(elapsedMilliseconds(0u, 0xFFFFFFFFu), 1u);
}

TEST(FrameClock, MillisecondsBecomeSingleSecondsAtOneThousandth)
{
    EXPECT_EQ(millisecondsToSeconds(0), 0.0f);
    EXPECT_EQ(millisecondsToSeconds(16), 16.0f * 0.001f);
    EXPECT_EQ(millisecondsToSeconds(1000), 1000.0f * 0.001f);
    // Above 2^24 the count is no longer exact as a float; the conversion still rounds, never wraps.
    EXPECT_FLOAT_EQ(millisecondsToSeconds(0xFFFFFFFFu), 4294967.5f);
}
