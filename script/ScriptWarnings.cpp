/*
 * Builds one line per warning, led by the place in the script, and keeps it once, in order, up to
 * a bound.
 */
#include "script/ScriptWarnings.h"

extern "C" {
#include <lua.h>
}

#include "core/Limits.h"

void ScriptWarnings::add(lua_State* L, const std::string& what)
{
    // The innermost function with a line, as an error names it.
    std::string place;
    lua_Debug frame;
    // C functions report line -1 and are passed over; should no level have a line, the place stays
    // empty.
    for (int level = 1; lua_getstack(L, level, &frame); ++level) {
        lua_getinfo(L, "Sl", &frame);
        if (frame.currentline > 0) {
            place = std::string(frame.short_src) + ":" + std::to_string(frame.currentline) + ": ";
            break;
        }
    }
    std::string line = place + "warning: " + what;
    // Tested before the bound, so repeating a kept line never counts as dropped.
    if (seen.count(line))
        return;
    if (kept.size() >= maxScriptWarnings) {
        dropped = true;
        return;
    }
    // Copied into the set first, since the move below gives the string away.
    seen.insert(line);
    kept.push_back(std::move(line));
}
