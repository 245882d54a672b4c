#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The text in an X clipboard owner's answer, in UTF-8, or nothing when the
// answer holds no text: UTF8_STRING is taken as it is, STRING is Latin-1 (as
// X defines it), and anything else (an INCR transfer, an image, a format
// other than 8 bits) is no text.
std::optional<std::string> clipboardTextAsUtf8(const std::string& type, int format,
                                               const unsigned char* data, std::size_t size);

// The editor's text as a clipboard owner serves it: UTF-8 (a character no
// UTF-8 can hold, as a lone surrogate, becomes U+FFFD), and Latin-1 for
// STRING, or nothing when a character lies beyond Latin-1.
std::string utf8FromEditorText(std::wstring_view text);
std::optional<std::string> latin1FromEditorText(std::wstring_view text);
