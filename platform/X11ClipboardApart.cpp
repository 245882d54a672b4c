/*
 * Forks a child that reads the clipboard through Xlib and sends the result back over a pipe, so
 * that a stuck connection can be ended by killing the child. The child writes a fixed header, then
 * the text, and leaves by _exit. The parent collects bytes until the pipe closes or the deadline
 * passes, kills the child if the answer is not whole, reaps it, and only then checks the lengths
 * and unpacks the result.
 */
#include "platform/X11ClipboardApart.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The child's answer: a fixed header, then the text's bytes.
struct Header
{
    std::uint8_t opened, ownedByWindow, hasText, timedOut, ownerSilent;
    // Both ends run the same program image, so the struct can cross the pipe as raw memory,
    // padding included.
    std::uint64_t owner, textBytes;
};

bool writeAll(int fd, const char* bytes, std::size_t size)
{
    // A pipe may take fewer bytes than it is given, so the rest goes out from where the last write
    // stopped; a size of 0 succeeds without a write.
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= std::size_t(written);
    }
    return true;
}

// Xlib's own handlers end the process with exit(), which would run the
// parent's handlers and flush its output a second time.
int endOnIoError(Display*) { ::_exit(1); }
int endOnError(Display*, XErrorEvent*) { ::_exit(1); }

[[noreturn]] void readInChild(int out, const char* displayName, int timeoutMs, std::size_t maxBytes)
{
    XSetIOErrorHandler(endOnIoError);
    XSetErrorHandler(endOnError);
    const std::optional<X11ClipboardText> read = readX11ClipboardOf(displayName, timeoutMs, maxBytes);
    Header header{};
    header.opened = read.has_value();
    if (read) {
        header.ownedByWindow = read->ownedByWindow;
        header.hasText = read->text.has_value();
        header.timedOut = read->timedOut;
        header.ownerSilent = read->ownerSilent;
        header.owner = read->owner;
        header.textBytes = read->text ? read->text->size() : 0;
    }
    const bool sent = writeAll(out, reinterpret_cast<const char*>(&header), sizeof header)
                      && (!header.hasText || writeAll(out, read->text->data(), read->text->size()));
    ::_exit(sent ? 0 : 1);
}

// Everything the child sends until it closes its end, up to `most` bytes,
// or false when the deadline passes first.
bool readUntilClosed(int in, std::chrono::steady_clock::time_point deadline, std::size_t most, std::string& bytes)
{
    char block[65536];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd answer{in, POLLIN, 0};
        // The milliseconds left were rounded down: with 5.9 ms to go this waits 5 + 1, past the
        // deadline rather than waking just short of it.
        const int ready = ::poll(&answer, 1, int(left.count()) + 1);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        const ssize_t got = ::read(in, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 means that no write end is open any more, which is how the child's finishing
        // shows.
        if (got <= 0)
            return got == 0;
        if (bytes.size() + std::size_t(got) > most)
            return false;
        bytes.append(block, std::size_t(got));
    }
}

} // namespace

X11ClipboardReadApart readX11ClipboardApart(const char* displayName, int timeoutMs, int answerMs,
                                            std::size_t maxBytes)
{
    X11ClipboardReadApart result;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs + answerMs);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return result;
    }
    if (child == 0) {
        ::close(ends[0]);
        readInChild(ends[1], displayName, timeoutMs, maxBytes);
    }
    ::close(ends[1]);
    std::string answer;
    // The parent's own write end must be closed by now, or the pipe would stay open after the
    // child's exit and this would run to the deadline.
    const bool whole = readUntilClosed(ends[0], deadline, sizeof(Header) + maxBytes, answer);
    ::close(ends[0]);
    // A child stuck in Xlib would not exit by itself, and the waitpid below would then block
    // without end.
    if (!whole)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    using Outcome = X11ClipboardReadApart::Outcome;
    if (!whole) {
        result.outcome = Outcome::serverSilent;
        return result;
    }
    Header header{};
    if (answer.size() >= sizeof header)
        std::memcpy(&header, answer.data(), sizeof header);
    // A child that ended early closes the pipe too, so the length decides: with a 24-byte header
    // and textBytes 10, only 34 bytes pass, and an empty answer counts as lost.
    if (answer.size() < sizeof header
        || (header.opened && answer.size() != sizeof header + (header.hasText ? header.textBytes : 0))) {
        result.outcome = Outcome::lost;
        return result;
    }
    if (!header.opened)
        return result;
    result.outcome = Outcome::read;
    result.text.ownedByWindow = header.ownedByWindow;
    result.text.timedOut = header.timedOut;
    result.text.ownerSilent = header.ownerSilent;
    result.text.owner = static_cast<unsigned long>(header.owner);
    if (header.hasText)
        result.text.text = answer.substr(sizeof header);
    return result;
}
