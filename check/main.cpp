#include <unistd.h>

#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include "check/ScriptCheck.h"

// The folder the program lies in: ./run.sh starts the window there, beside
// its media, and the scripts' texture paths are resolved from it.
std::string programFolder()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "";
    const std::string program(path, std::size_t(length));
    return program.substr(0, program.rfind('/') + 1);
}

int main(int argc, char** argv)
{
    return runScriptChecker(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr, programFolder());
}
