#pragma once

#include <cstddef>
#include <string>

// The line Lua's lexer is on at `position` of a chunk (1 for the first):
// one more for each line end before it, where "\n", "\r", "\r\n" and "\n\r"
// each end one line, so that "\n\n" ends two and "\r\n\r" two. Lua names
// this line in its messages; so does the checker for what it finds itself.
long luaLineAt(const std::string& chunk, std::size_t position);
