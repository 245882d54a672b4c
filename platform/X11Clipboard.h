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
    // Some program holds the clipboard.
    bool owned = false;
};

// Asks the X server of engineDisplay (the engine's Display) for the
// CLIPBOARD selection's text over a connection of its own (the engine's
// event queue is left alone), and never takes the clipboard. Large texts
// come in pieces (INCR): they are read whole up to maxBytes, and a text
// beyond that is refused. The whole read, pieces and all, ends by timeoutMs.
X11ClipboardText readX11Clipboard(void* engineDisplay, unsigned long ownWindow, int timeoutMs,
                                  std::size_t maxBytes);

// The same read for a program without a window of its own, on the X server
// that `displayName` names (DISPLAY's when null); nullopt when no server
// answers there.
std::optional<X11ClipboardText> readX11ClipboardOf(const char* displayName, int timeoutMs, std::size_t maxBytes);
