#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The text in an X clipboard owner's answer, in UTF-8, or nothing when the
// answer holds no text: UTF8_STRING is taken as it is, STRING is Latin-1 (as
// X defines it), and anything else (an INCR transfer, an image, a format
// other than 8 bits) is no text.
std::optional<std::string> clipboardTextAsUtf8(const std::string& type, int format,
                                               const unsigned char* data, std::size_t size);
