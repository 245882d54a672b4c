/*
 * Passes the arguments to the checker, whose result becomes the exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "check/ScriptCheck.h"

int main(int argc, char** argv)
{
    return runScriptChecker(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
