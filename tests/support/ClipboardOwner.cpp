/*
 * Opens a brief X connection to ask who owns the clipboard; an unreachable display also gives 0.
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
