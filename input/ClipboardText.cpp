/*
 * Turns a clipboard answer's bytes into UTF-8 according to its type name, refusing other types and
 * formats.
 */
#include "input/ClipboardText.h"

std::optional<std::string> clipboardTextAsUtf8(const std::string& type, int format,
                                               const unsigned char* data, std::size_t size)
{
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
            // Latin-1 codes equal Unicode's first 256, so two bytes always suffice: 0xE9 becomes
            // 0xC3 0xA9.
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}
