#pragma once

// Reading a whole file the program is handed by name, such as a texture a
// script asks for or a script given to the checker. The name may lead to a
// FIFO, which would block for good, or a device, which may never end, so
// only regular files are read, and never more than a bound.

#include <cstddef>
#include <string>

enum class FileProblem { none, cannotOpen, directory, notRegular, tooLarge, readFailed };

struct FileRead
{
    FileProblem problem = FileProblem::none;
    int error = 0; // errno, for cannotOpen and readFailed

    bool ok() const { return problem == FileProblem::none; }
};

// Reads the regular file at `path` into `bytes` if it holds at most `limit`
// bytes. A directory, FIFO or device is refused without reading from it,
// a file over the limit by its size. A file that changes while it is read
// gives what was there up to its end, within the limit. On failure `bytes`
// is empty. For std::string and std::vector<unsigned char>.
template <class Bytes>
FileRead readRegularFile(const char* path, std::size_t limit, Bytes& bytes);

// Reads the open descriptor `fd` to its end, whatever it is, if that comes
// within `limit` bytes: for standard input, whose size only reading tells.
// `fd` stays open.
template <class Bytes>
FileRead readToEnd(int fd, std::size_t limit, Bytes& bytes);

// What went wrong, in words for a message, for a read bounded by `limit`;
// `directory` is how the caller names a directory.
std::string describeProblem(const FileRead& read, std::size_t limit, const char* directory);
