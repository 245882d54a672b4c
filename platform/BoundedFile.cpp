#include "platform/BoundedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t firstRead = 65536; // when the size is not known

// Room for one byte past what is expected: the read that finds the end
// needs no more, and a read that fills it shows the data over the limit.
template <class Bytes>
FileRead readBounded(int fd, std::size_t limit, std::size_t expected, Bytes& bytes)
{
    bytes.resize(std::min(expected, limit) + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done > limit) {
                bytes.clear();
                return {FileProblem::tooLarge, 0};
            }
            bytes.resize(std::min(done * 2, limit + 1));
        }
        const ssize_t got = ::read(fd, reinterpret_cast<char*>(bytes.data()) + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            bytes.clear();
            return {FileProblem::readFailed, error};
        }
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    bytes.resize(done);
    return {};
}

} // namespace

RegularFile::RegularFile(const char* path)
{
    // Opening a FIFO or a device acts on what lies behind it: a program
    // waiting to write into a FIFO is let go (and then finds its reader
    // gone), a tape rewinds. Such a file is told by its name and not opened.
    struct stat named;
    if (::stat(path, &named) != 0) {
        status = {FileProblem::cannotOpen, errno};
        return;
    }
    if (!S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) {
        status.problem = FileProblem::notRegular;
        return;
    }
    // The name may lead elsewhere by now: what is opened is checked again,
    // and opening a FIFO without O_NONBLOCK would wait for a writer.
    fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        status = {FileProblem::cannotOpen, errno};
        return;
    }
    struct stat file;
    if (::fstat(fd, &file) != 0) {
        status = {FileProblem::cannotOpen, errno};
        return;
    }
    what = {std::uint64_t(file.st_dev), std::uint64_t(file.st_ino), std::uint64_t(file.st_size),
            std::int64_t(file.st_mtim.tv_sec), std::int64_t(file.st_mtim.tv_nsec)};
    if (S_ISDIR(file.st_mode))
        status.problem = FileProblem::directory;
    else if (!S_ISREG(file.st_mode))
        status.problem = FileProblem::notRegular;
}

RegularFile::~RegularFile()
{
    if (fd >= 0)
        ::close(fd);
}

template <class Bytes>
FileRead RegularFile::readAll(std::size_t limit, Bytes& bytes)
{
    bytes.clear();
    if (!status.ok())
        return status;
    if (fd < 0)
        return {FileProblem::readFailed, EBADF};
    FileRead read = what.size > limit ? FileRead{FileProblem::tooLarge, 0}
                                      : readBounded(fd, limit, std::size_t(what.size), bytes);
    ::close(fd);
    fd = -1;
    return read;
}

template <class Bytes>
FileRead readRegularFile(const char* path, std::size_t limit, Bytes& bytes)
{
    RegularFile file(path);
    return file.readAll(limit, bytes);
}

template <class Bytes>
FileRead readToEnd(int fd, std::size_t limit, Bytes& bytes)
{
    return readBounded(fd, limit, firstRead, bytes);
}

template FileRead RegularFile::readAll(std::size_t, std::string&);
template FileRead RegularFile::readAll(std::size_t, std::vector<unsigned char>&);
template FileRead readRegularFile(const char*, std::size_t, std::string&);
template FileRead readRegularFile(const char*, std::size_t, std::vector<unsigned char>&);
template FileRead readToEnd(int, std::size_t, std::string&);
template FileRead readToEnd(int, std::size_t, std::vector<unsigned char>&);

std::string describeProblem(const FileRead& read, std::size_t limit, const char* directory)
{
    switch (read.problem) {
    case FileProblem::none:
        break;
    case FileProblem::directory:
        return directory;
    case FileProblem::notRegular:
        return "not a regular file";
    case FileProblem::tooLarge:
        return "larger than " + std::to_string(limit >> 20) + " MiB";
    case FileProblem::cannotOpen:
    case FileProblem::readFailed:
        return std::strerror(read.error);
    }
    return {};
}
