/*
 * Performs one selection transfer as the requesting client. The owner is asked to convert its text
 * into a property on a throwaway window, a notify event reports the outcome, and the property is
 * then read and turned into UTF-8. One deadline covers both targets, so the second request gets
 * only the time the first left.
 */
#include "input/X11Clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>

#include "input/ClipboardText.h"

namespace {

using Clock = std::chrono::steady_clock;

bool waitForSelectionNotify(Display* display, Window requestor, Clock::time_point deadline,
                            XEvent& event)
{
    // The queue is checked before the clock, so an answer that has already arrived counts even at
    // the deadline. The check also flushes the request to the server before poll sleeps, and any
    // early wake-up just loops.
    for (;;) {
        if (XCheckTypedWindowEvent(display, requestor, SelectionNotify, &event))
            return true;
        // Truncates to whole milliseconds: 0.4 ms left counts as 0 and ends the wait, so poll
        // never gets a negative timeout, which would block forever.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(left.count()));
    }
}

std::optional<std::string> readProperty(Display* display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, bytesAfter = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units: ask for all of it at once.
    if (XGetWindowProperty(display, window, property, 0, 0x1fffffff, True, AnyPropertyType,
                           &type, &format, &items, &bytesAfter, &data) != Success)
        return std::nullopt;
    std::optional<std::string> text;
    if (type != None) {
        char* typeName = XGetAtomName(display, type);
        text = clipboardTextAsUtf8(typeName ? typeName : "", format, data, items);
        if (typeName)
            XFree(typeName);
    }
    if (data)
        XFree(data);
    return text;
}

std::optional<std::string> readClipboard(Display* display, Window ownWindow, int timeoutMs)
{
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Window owner = XGetSelectionOwner(display, clipboard);
    if (owner == None || owner == ownWindow)
        return std::nullopt;

    const Window requestor = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom(display, "STACKORA_CLIPBOARD", False);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::optional<std::string> text;
    // UTF-8 first; an owner that refuses it may still give Latin-1.
    for (const Atom target : {XInternAtom(display, "UTF8_STRING", False), XA_STRING}) {
        XConvertSelection(display, clipboard, target, property, requestor, CurrentTime);
        XEvent event;
        if (!waitForSelectionNotify(display, requestor, deadline, event))
            break;
        // The owner refused this target, so the next is tried; a granted one ends the loop even if
        // its text proves unusable.
        if (event.xselection.property == None)
            continue;
        text = readProperty(display, requestor, property);
        break;
    }
    XDestroyWindow(display, requestor);
    return text;
}

} // namespace

std::optional<std::string> readX11Clipboard(void* engineDisplay, unsigned long ownWindow,
                                            int timeoutMs)
{
    // Window ids are server-wide, so ownWindow can be compared on this second connection.
    Display* display = XOpenDisplay(DisplayString(static_cast<Display*>(engineDisplay)));
    if (!display)
        return std::nullopt;
    std::optional<std::string> text = readClipboard(display, ownWindow, timeoutMs);
    XCloseDisplay(display);
    return text;
}
