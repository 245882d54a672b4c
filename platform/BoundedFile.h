#pragma once

// Reading a whole file the program is handed by name, such as a texture a
// script asks for or a script given to the checker. The name may lead to a
// FIFO, which would block for good, or a device, which may never end, so
// only regular files are read, and never more than a bound.

#include <cstddef>
#include <cstdint>
#include <string>

enum class FileProblem { none, cannotOpen, directory, notRegular, tooLarge, readFailed };

struct FileRead
{
    FileProblem problem = FileProblem::none;
    int error = 0; // errno, for cannotOpen and readFailed

    bool ok() const { return problem == FileProblem::none; }
};

// What a file is, whatever path names it: a file that changes gets a new
// size or modification time.
struct FileIdentity
{
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;

    bool operator==(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode && size == other.size
               && modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds;
    }
};

// A regular file opened to be read whole, whose identity is known before a
// byte of it is read. A directory gives its problem without being read
// from, a FIFO or device without being opened at all.
class RegularFile
{
public:
    explicit RegularFile(const char* path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // What opening found: none for a regular file.
    const FileRead& opened() const { return status; }
    const FileIdentity& identity() const { return what; }

    // Reads the whole file into `bytes` if it holds at most `limit` bytes,
    // as readRegularFile does; once only.
    template <class Bytes>
    FileRead readAll(std::size_t limit, Bytes& bytes);

private:
    int fd = -1;
    FileRead status;
    FileIdentity what;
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
