// The bound of the file reader the texture cache and the script checker
// share: their own tests see its messages, these its edges.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/BoundedFile.h"

namespace fs = std::filesystem;

namespace {

// A bound above the first read of a stream of unknown size, so that the
// stream's buffer grows on its way to the bound.
constexpr std::size_t largeLimit = 200000;

} // namespace

TEST(BoundedFile, AFileOrStreamOfTheLimitIsReadAndOneByteMoreIsNot)
{
    const fs::path path = fs::temp_directory_path() / ("stackora-bounded-file-test-" + std::to_string(::getpid()));
    struct Case
    {
        std::size_t limit, size;
        FileProblem problem;
    } const cases[] = {
        {10, 0, FileProblem::none},
        {10, 9, FileProblem::none},
        {10, 10, FileProblem::none},
        {10, 11, FileProblem::tooLarge},
        {largeLimit, largeLimit, FileProblem::none},
        {largeLimit, largeLimit + 1, FileProblem::tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, at most " + std::to_string(c.limit));
        const std::string text(c.size, 'x');
        std::ofstream(path, std::ios::binary) << text;
        const std::string expected = c.problem == FileProblem::none ? text : "";

        // By the file's size, then as a stream, by the count of its bytes.
        std::string bytes = "stale";
        EXPECT_EQ(readRegularFile(path.c_str(), c.limit, bytes).problem, c.problem);
        EXPECT_EQ(bytes, expected);

        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        bytes = "stale";
        EXPECT_EQ(readToEnd(fd, c.limit, bytes).problem, c.problem);
        ::close(fd);
        EXPECT_EQ(bytes, expected);
    }
    fs::remove(path);
}

// A directory opens, but reading it fails: as standard input taken from
// one would.
TEST(BoundedFile, AFailedReadKeepsItsErrorAndGivesNoBytes)
{
    const int fd = ::open(fs::temp_directory_path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<unsigned char> bytes{1, 2, 3};
    const FileRead read = readToEnd(fd, 10, bytes);
    ::close(fd);
    EXPECT_EQ(read.problem, FileProblem::readFailed);
    EXPECT_EQ(read.error, EISDIR);
    EXPECT_TRUE(bytes.empty());
}

// A FIFO or a device is found out without being opened: opening one acts on
// whatever is at its other end. A program waiting to write into a FIFO is
// let go by any reader that opens it, and then finds its reader gone.
TEST(BoundedFile, AFifoIsNotOpenedSoAWriterWaitingOnItKeepsWaiting)
{
    const fs::path path = fs::temp_directory_path() / ("stackora-bounded-file-fifo-" + std::to_string(::getpid()));
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const int fd = ::open(path.c_str(), O_WRONLY); // waits for a reader
        _exit(fd >= 0 ? 0 : 1);
    }
    ::usleep(100000); // the writer is in its open by now
    {
        RegularFile file(path.c_str());
        EXPECT_EQ(file.opened().problem, FileProblem::notRegular);
        std::vector<unsigned char> bytes;
        EXPECT_EQ(file.readAll(10, bytes).problem, FileProblem::notRegular);
    }
    ::usleep(200000);
    int status = 0;
    EXPECT_EQ(::waitpid(writer, &status, WNOHANG), 0) << "the writer's open returned: the FIFO was opened";
    ::kill(writer, SIGKILL);
    ::waitpid(writer, &status, 0);
    fs::remove(path);
}
