#pragma once

#include <cstddef>

#include "platform/X11Clipboard.h"

// What a read of the clipboard in a process apart came to.
struct X11ClipboardReadApart
{
    enum class Outcome
    {
        read,        // the server answered: `text` says what the owner gave
        noServer,    // no server could be reached there
        serverSilent, // nothing whole came back by the deadline
        lost          // the connection broke off before the answer was whole
    };
    Outcome outcome = Outcome::noServer;
    X11ClipboardText text;
};

// Reads the clipboard as readX11ClipboardOf does, in a child process, and
// gives up on it after timeoutMs + answerMs. Xlib waits without end for a
// server that has taken the connection but does not answer (a stopped X
// server, a tunnel whose far end is gone), or for a host that drops it;
// a program that only reads the clipboard and goes on should not.
X11ClipboardReadApart readX11ClipboardApart(const char* displayName, int timeoutMs, int answerMs,
                                            std::size_t maxBytes);
