#pragma once

// What the format checks share; each format's check is in its own file.

#include <csetjmp>
#include <cstddef>
#include <string>
#include <vector>

#include "texture/ImageCheck.h"

namespace image_check {

bool withinBounds(unsigned long width, unsigned long height);

extern const char* const tooLarge;

// libpng and libjpeg report errors by a longjmp out of their code; the
// decoders keep no C++ object with a destructor between the setjmp and the
// library's frames, and copy the message into a plain buffer.
struct DecodeError
{
    std::jmp_buf jump;
    char message[200] = "";
};

// Each sets `check.problem` when the bytes are refused; `row` is scratch.
void checkPng(const unsigned char* bytes, std::size_t size, PixelSink* sink, std::vector<unsigned char>& row,
              ImageCheck& check);
void checkJpeg(const unsigned char* bytes, std::size_t size, PixelSink* sink, std::vector<unsigned char>& row,
               ImageCheck& check);
void checkBmp(const unsigned char* bytes, std::size_t size, PixelSink* sink, ImageCheck& check);

} // namespace image_check
