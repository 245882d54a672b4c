// What a clipboard owner's answer becomes: the text in UTF-8, or no text.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "input/ClipboardText.h"

namespace {

struct Case
{
    const char* name;
    const char* type;
    // Bits per item, as X11 gives it for a property: text counts only at 8, so UTF8_STRING at 32
    // is refused.
    int format;
    std::string data;
    // Empty text and no text differ: Utf8Empty expects "", a refused answer nullopt.
    std::optional<std::string> text;
};

TEST(ClipboardText, TakesUtf8AsItIsAndLatin1ConvertedAndNothingElse)
{
    // Latin-1 bytes from 0x80 up become two: 0xD7 gives 0xC0 | 3 and 0x80 | 0x17, that is C3 97.
    const Case cases[] = {
        {"Utf8", "UTF8_STRING", 8, "-- 2 \xC3\x97 3\no = 1", "-- 2 \xC3\x97 3\no = 1"},
        {"Utf8Empty", "UTF8_STRING", 8, "", ""},
        {"Latin1Ascii", "STRING", 8, "o:resetScene()", "o:resetScene()"},
        {"Latin1High", "STRING", 8, "2 \xD7 3 \xFF\x80", "2 \xC3\x97 3 \xC3\xBF\xC2\x80"},
        {"Incr", "INCR", 32, std::string("\x00\x00\x10\x00", 4), std::nullopt},
        {"Image", "image/png", 8, "\x89PNG", std::nullopt},
        {"Utf8NotBytes", "UTF8_STRING", 32, "abcd", std::nullopt},
    };
    for (const Case& c : cases) {
        // The size goes along separately, so the NUL bytes in Incr don't cut it short.
        const auto* data = reinterpret_cast<const unsigned char*>(c.data.data());
        EXPECT_EQ(clipboardTextAsUtf8(c.type, c.format, data, c.data.size()), c.text) << c.name;
    }
}

} // namespace
