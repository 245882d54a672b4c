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

template <class Bytes>
FileRead readRegularFile(const char* path, std::size_t limit, Bytes& bytes)
{
    bytes.clear();
    // Opening a FIFO without O_NONBLOCK waits for a writer.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {FileProblem::cannotOpen, errno};
    FileRead read;
    struct stat status;
    if (::fstat(fd, &status) != 0)
        read = {FileProblem::cannotOpen, errno};
    else if (S_ISDIR(status.st_mode))
        read.problem = FileProblem::directory;
    else if (!S_ISREG(status.st_mode))
        read.problem = FileProblem::notRegular;
    else if (std::uint64_t(status.st_size) > limit)
        read.problem = FileProblem::tooLarge;
    else
        read = readBounded(fd, limit, std::size_t(status.st_size), bytes);
    ::close(fd);
    return read;
}

template <class Bytes>
FileRead readToEnd(int fd, std::size_t limit, Bytes& bytes)
{
    return readBounded(fd, limit, firstRead, bytes);
}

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
