#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

// The program's side of a copy: it takes the X clipboard with a window of
// its own and serves the copied text to every program that asks, from a
// thread of its own (so it answers while a script runs), until another
// program takes the clipboard. It serves TARGETS, TIMESTAMP, UTF8_STRING and
// TEXT (as UTF-8), and STRING (Latin-1) when every character fits Latin-1;
// a large text goes in pieces (INCR), as X asks.
class X11ClipboardServer
{
public:
    X11ClipboardServer() = default;
    ~X11ClipboardServer();
    X11ClipboardServer(const X11ClipboardServer&) = delete;
    X11ClipboardServer& operator=(const X11ClipboardServer&) = delete;

    // Takes the clipboard on the X server of engineDisplay (the engine's
    // Display) and serves `text` from then on. False when it could not take
    // it (no X server, or no answer from it within the clipboard's wait,
    // clipboardTimeoutMs: a busy machine can take a second to start the
    // thread and hear back from the X server).
    bool offer(void* engineDisplay, std::wstring_view text);
    // Whether it holds the clipboard: no other program took it since.
    bool holds() const;
    // The window it serves from, 0 before the first offer.
    unsigned long window() const { return ownWindow; }

    // Texts longer than this many bytes go in pieces of this size.
    static constexpr std::size_t pieceBytes = 64 << 10;

private:
    struct Served; // the text as served, shared with transfers under way
    bool start(void* engineDisplay);
    void serve();

    void* display = nullptr; // a Display of its own, used by the thread alone after start
    unsigned long ownWindow = 0;
    int wake[2] = {-1, -1};
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable offered;
    std::shared_ptr<const Served> pending; // an offer the thread has yet to take up
    std::uint64_t offers = 0, taken = 0;
    bool holding = false;
    bool stopping = false;
};
