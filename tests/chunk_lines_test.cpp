// The line Lua counts at a place in a chunk, as the checker names it.

#include <gtest/gtest.h>

#include <random>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "script/ChunkLines.h"

namespace {

// The line Lua names for an unexpected '@' at the end of the chunk.
long lineLuaNames(lua_State* lua, const std::string& chunk, std::string& message)
{
    if (luaL_loadbuffer(lua, chunk.data(), chunk.size(), "=t") == 0) {
        lua_pop(lua, 1);
        message = "no error";
        return 0;
    }
    message = lua_tostring(lua, -1);
    lua_pop(lua, 1);
    if (message.compare(0, 2, "t:") != 0 || message.find("near '@'") == std::string::npos)
        return 0;
    return std::stol(message.substr(2));
}

TEST(LuaLineAt, CountsEachKindOfLineEndAsOneAndTwoOfAKindAsTwo)
{
    struct Case
    {
        const char* name;
        std::string chunk;
        long line; // at the chunk's end
    } const cases[] = {
        {"none", "x = 1", 1},
        {"\\n", "x\ny\nz\n", 4},
        {"\\r", "x\ry\rz\r", 4},
        {"\\r\\n", "x\r\ny\r\nz\r\n", 4},
        {"\\n\\r", "x\n\ry\n\rz\n\r", 4},
        {"\\n\\n", "x\n\n", 3},
        {"\\r\\r", "x\r\r", 3},
        {"\\r\\n\\r", "x\r\n\r", 3},
        {"\\n\\r\\n", "x\n\r\n", 3},
        {"\\r\\n\\n", "x\r\n\n", 3},
        {"\\r\\n\\r\\n", "x\r\n\r\n", 3},
        {"a lone \\r last", "x\n\r\r", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(luaLineAt(c.chunk, c.chunk.size()), c.line);
        EXPECT_EQ(luaLineAt(c.chunk + "junk", c.chunk.size()), c.line) << "counted past the place";
    }
    // A place inside a pair of line ends counts the first only.
    EXPECT_EQ(luaLineAt("x\r\ny", 2), 2);
}

// Chunks of random line ends, statements and comments, each ended by an
// unexpected '@': Lua's message names the line the count gives for it.
TEST(LuaLineAt, NamesTheLineLuaNamesOnRandomChunks)
{
    lua_State* lua = luaL_newstate();
    ASSERT_NE(lua, nullptr);
    const char* const lineEnds[] = {"\n", "\r", "\r\n", "\n\r"};
    const char* const code[] = {"x = 1 ", "--c", "--[[\r\n\n]] ", "s = [[\r\r\n\n\r]] ", " "};
    std::mt19937 random(2512);
    for (int round = 0; round < 3000; ++round) {
        std::string chunk;
        const int pieces = std::uniform_int_distribution<int>(0, 24)(random);
        for (int piece = 0; piece < pieces; ++piece) {
            if (random() % 2) {
                chunk += lineEnds[random() % std::size(lineEnds)];
                continue;
            }
            const std::string statement = code[random() % std::size(code)];
            chunk += statement;
            // A short comment ends at a line end, or it would swallow the '@'.
            if (statement == "--c")
                chunk += lineEnds[random() % std::size(lineEnds)];
        }
        chunk += "@";
        std::string message;
        const long luaLine = lineLuaNames(lua, chunk, message);
        ASSERT_GT(luaLine, 0) << message;
        ASSERT_EQ(luaLineAt(chunk, chunk.size() - 1), luaLine) << "round " << round << ": " << message;
    }
    lua_close(lua);
}

} // namespace
