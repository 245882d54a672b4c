#include "script/EditorText.h"

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at `at` (RFC 3629: no
// overlong forms, no surrogates, nothing beyond U+10FFFF), 0 if there is none.
std::size_t sequenceLength(const unsigned char* at, std::size_t left)
{
    const unsigned char lead = at[0];
    if (lead < 0x80)
        return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (left < length || at[1] < low || at[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!isContinuation(at[i]))
            return 0;
    return length;
}

bool isUtf8(const unsigned char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size;) {
        const std::size_t length = sequenceLength(bytes + i, size - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

} // namespace

std::wstring editorTextFromBytes(const char* text, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        bytes += 3;
        size -= 3;
    }
    std::wstring wide;
    wide.reserve(size);
    // A text that is not UTF-8 as a whole is taken byte for byte: a Latin-1
    // file that happens to hold a valid pair such as "Ã©" keeps both.
    if (!isUtf8(bytes, size)) {
        for (std::size_t i = 0; i < size; ++i)
            wide += wchar_t(bytes[i]);
        return wide;
    }
    for (std::size_t i = 0; i < size;) {
        const std::size_t length = sequenceLength(bytes + i, size - i);
        static const unsigned char leadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        char32_t code = bytes[i] & leadMask[length];
        for (std::size_t k = 1; k < length; ++k)
            code = (code << 6) | (bytes[i + k] & 0x3F);
        wide += wchar_t(code);
        i += length;
    }
    return wide;
}

std::size_t chunkLength(const wchar_t* text)
{
    std::size_t length = 0;
    while ((text[length] & 0xFF) != 0)
        ++length;
    return length;
}

std::string chunkFromEditorText(const wchar_t* text)
{
    return narrowedEditorText(text, chunkLength(text));
}

std::string narrowedEditorText(const wchar_t* text, std::size_t count)
{
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = char(text[i] & 0xFF);
    return bytes;
}

bool isPrecompiledChunk(const char* chunk)
{
    return chunk[0] == '\033';
}
