#pragma once

#include <cstddef>
#include <optional>
#include <string>

struct X11ClipboardText
{
    // The window itself owns the clipboard (after a Ctrl+C in the editor):
    // the engine holds that text, and no request was made.
    bool ownedByWindow = false;
    // UTF-8 bytes as the owner gave them (Latin-1 turned into UTF-8), or
    // nothing when there is no owner, no text, or no whole answer in time.
    std::optional<std::string> text;
    // The owner sent no whole answer in time.
    bool timedOut = false;
    // The owner was not asked: it let the read before time out, and still
    // holds the clipboard it held then (X11ClipboardReader).
    bool ownerSilent = false;
    // The window that owned the clipboard when it was asked, or 0.
    unsigned long owner = 0;
};

// Asks the X server of engineDisplay (the engine's Display) for the
// CLIPBOARD selection's text over a connection of its own (the engine's
// event queue is left alone), and never takes the clipboard. Large texts
// come in pieces (INCR): they are read whole up to maxBytes, and a text
// beyond that is refused. The whole read, pieces and all, ends by timeoutMs.
X11ClipboardText readX11Clipboard(void* engineDisplay, unsigned long ownWindow, int timeoutMs,
                                  std::size_t maxBytes);

// Reads the clipboard as readX11Clipboard does, but does not wait again for
// an owner that has let a read time out, until the clipboard changes hands:
// until another window owns it, or its owner takes it anew (as a program
// does when a person copies in it again), which the X server tells through
// its XFixes extension. Without XFixes every read waits. So a key held down
// (its repeats queue up while a read waits) costs one timeout, not one per
// repeat.
class X11ClipboardReader
{
public:
    X11ClipboardReader() = default;
    ~X11ClipboardReader();
    X11ClipboardReader(const X11ClipboardReader&) = delete;
    X11ClipboardReader& operator=(const X11ClipboardReader&) = delete;

    X11ClipboardText read(void* engineDisplay, unsigned long ownWindow, int timeoutMs, std::size_t maxBytes);

private:
    // Whether the clipboard is still held as it was when silentOwner let a read time out.
    bool stillSilent();
    // Starts watching who takes the clipboard; false without XFixes.
    bool watch(void* engineDisplay);

    void* watcher = nullptr; // a Display of its own, for XFixes' selection events
    int selectionEvent = 0;  // XFixes' event number for a new selection owner
    unsigned long silentOwner = 0;
};

// The same read for a program without a window of its own, on the X server
// that `displayName` names (DISPLAY's when null); nullopt when no server
// answers there.
std::optional<X11ClipboardText> readX11ClipboardOf(const char* displayName, int timeoutMs, std::size_t maxBytes);
