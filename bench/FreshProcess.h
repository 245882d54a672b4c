#pragma once

#include <string>
#include <vector>

// Runs this program again with `arguments` and returns the lines of its
// standard output that start with `prefix` (the engine logs there too).
// Figures that an earlier scene would skew, through the heap it has grown,
// are measured that way.
std::vector<std::string> linesOfFreshProcess(const std::vector<std::string>& arguments, const char* prefix);
