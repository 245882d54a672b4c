/*
 * Turns the bytes of a clipboard answer into UTF-8, and the editor's wide characters into the
 * UTF-8 or Latin-1 bytes that a clipboard owner hands out.
 */
#include "input/ClipboardText.h"

std::optional<std::string> clipboardTextAsUtf8(const std::string& type, int format,
                                               const unsigned char* data, std::size_t size)
{
    // A null pointer passes only with size 0, so an empty answer of either text type gives an
    // empty string, not nullopt.
    if (format != 8 || (size > 0 && !data))
        return std::nullopt;
    if (type == "UTF8_STRING")
        return std::string(reinterpret_cast<const char*>(data), size);
    if (type != "STRING")
        return std::nullopt;

    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = data[i];
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            // A Latin-1 byte is its own code point, so two bytes are enough: 0xE9 becomes 0xC3
            // 0xA9.
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

std::string utf8FromEditorText(std::wstring_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (const wchar_t character : text) {
        char32_t c = static_cast<char32_t>(character);
        // A negative wchar_t casts to a value above 0x10FFFF and is caught here too; the
        // replacement then takes the three-byte branch.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            bytes += static_cast<char>(0xC0 | (c >> 6));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes += static_cast<char>(0xE0 | (c >> 12));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (c >> 18));
            bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return bytes;
}

std::optional<std::string> latin1FromEditorText(std::wstring_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (const wchar_t character : text) {
        // One such character refuses the whole text, since the narrowing below would drop its high
        // bits.
        if (static_cast<char32_t>(character) > 0xFF)
            return std::nullopt;
        bytes += static_cast<char>(static_cast<unsigned char>(character));
    }
    return bytes;
}
