#pragma once

// What a script asks that the window does otherwise, without stopping the
// script: a body drawn untextured. The window only logs it; the checker
// collects the warnings of a run to report each at the script's line.

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

struct lua_State;

class ScriptWarnings
{
public:
    // Adds "place: warning: what" for the line of the script running in
    // `L`, unless the same line is there already. Past maxScriptWarnings
    // they are only noticed: a loop may name a new missing file each time.
    void add(lua_State* L, const std::string& what);

    // In the order the script gave them.
    const std::vector<std::string>& lines() const { return kept; }
    // Whether any came past the bound and were dropped.
    bool droppedSome() const { return dropped; }

private:
    std::vector<std::string> kept;
    std::unordered_set<std::string> seen;
    bool dropped = false;
};
