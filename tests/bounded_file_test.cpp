// The bound of the file reader the texture cache and the script checker
// share: their own tests see its messages, these its edges.

#include <gtest/gtest.h>

#include <fcntl.h>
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
