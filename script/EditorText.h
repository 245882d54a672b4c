#pragma once

#include <cstddef>
#include <string>

#include "core/Limits.h"

// The editor holds wide characters, and F5 runs their low 8 bits as the
// chunk's bytes. Text comes into the editor from outside (a paste, or a file
// the checker reads as a paste of it) through editorTextFromBytes, so the
// window and the checker run the same bytes for the same file.

// Bytes as the editor's text: valid UTF-8 decoded, anything else taken as
// Latin-1, one character per byte; a leading UTF-8 byte-order mark dropped.
// Never fails, whatever the bytes; a NUL byte stays a NUL character.
std::wstring editorTextFromBytes(const char* bytes, std::size_t size);
inline std::wstring editorTextFromBytes(const std::string& bytes)
{
    return editorTextFromBytes(bytes.data(), bytes.size());
}

// The chunk F5 runs for the editor's text: one byte per character, its low
// 8 bits. Lua takes the chunk as a C string, so it ends before the first
// character that narrows to a NUL byte (NUL itself, U+0100, ...):
// chunkLength tells where.
std::string chunkFromEditorText(const wchar_t* text);
// The first `count` characters narrowed as F5 narrows them, NULs and all.
std::string narrowedEditorText(const wchar_t* text, std::size_t count);
std::size_t chunkLength(const wchar_t* text);

// Whether a chunk would be taken by Lua as precompiled code (it starts with
// ESC, as "\033Lua" does). Scripts are only ever text: such a chunk is refused.
bool isPrecompiledChunk(const char* chunk);
