#include "script/ChunkLines.h"

#include <algorithm>

extern "C" {
#include <lua.h>
}

// The lexer's rule as Lua 5.1 has it; the tests hold it against that Lua's
// own messages.
static_assert(LUA_VERSION_NUM == 501, "line ends are counted as Lua 5.1 counts them");

namespace {

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

} // namespace

long luaLineAt(const std::string& chunk, std::size_t position)
{
    position = std::min(position, chunk.size());
    long line = 1;
    for (std::size_t i = 0; i < position; ++i) {
        if (!isLineEnd(chunk[i]))
            continue;
        // A line end of the other kind right after it is part of the same one.
        if (i + 1 < position && isLineEnd(chunk[i + 1]) && chunk[i + 1] != chunk[i])
            ++i;
        ++line;
    }
    return line;
}
