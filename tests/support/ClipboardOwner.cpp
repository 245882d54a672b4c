/*
 * Asks X over a short-lived connection who owns the clipboard, and holds it over a lasting
 * connection whose events are never read.
 */
#include "support/ClipboardOwner.h"

#include <X11/Xlib.h>

unsigned long clipboardOwner()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    const Window owner = XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
    XCloseDisplay(display);
    return owner;
}

SilentClipboardOwner::SilentClipboardOwner()
{
    Display* own = XOpenDisplay(nullptr);
    display = own;
    if (!own)
        return;
    ownWindow = XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 1, 1, 0, 0, 0);
    take();
}

SilentClipboardOwner::~SilentClipboardOwner()
{
    // Closing the connection destroys ownWindow, and with it any ownership it still has.
    if (display)
        XCloseDisplay(static_cast<Display*>(display));
}

void SilentClipboardOwner::take()
{
    Display* own = static_cast<Display*>(display);
    if (!own)
        return;
    XSetSelectionOwner(own, XInternAtom(own, "CLIPBOARD", False), ownWindow, CurrentTime);
    // Xlib buffers requests: without this round trip, clipboardOwner() could still see the
    // previous owner.
    XSync(own, False);
}
