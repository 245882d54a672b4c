#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The whole file's bytes; "" when it cannot be read.
inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
