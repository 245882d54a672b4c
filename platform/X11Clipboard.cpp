#include "platform/X11Clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <chrono>
#include <cstring>

#include "input/ClipboardText.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the next event of `type` on `window` until the deadline.
bool waitForEvent(Display* display, Window window, int type, Clock::time_point deadline, XEvent& event)
{
    for (;;) {
        if (XCheckTypedWindowEvent(display, window, type, &event))
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(left.count()) + 1);
    }
}

struct Property
{
    Atom type = None; // None: there is no such property
    int format = 0;
    std::string bytes;
};

// Reads the property whole and deletes it, which tells an owner sending in
// pieces to send the next one.
Property takeProperty(Display* display, Window window, Atom property)
{
    Property read;
    unsigned long items = 0, bytesAfter = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units: ask for all of it at once.
    if (XGetWindowProperty(display, window, property, 0, 0x1fffffff, True, AnyPropertyType,
                           &read.type, &read.format, &items, &bytesAfter, &data) != Success) {
        read.type = None;
        return read;
    }
    if (data && read.format == 8)
        read.bytes.assign(reinterpret_cast<const char*>(data), items);
    else if (data && read.format == 32 && items > 0)
        read.bytes.assign(reinterpret_cast<const char*>(data), sizeof(long)); // INCR's size, a long
    if (data)
        XFree(data);
    return read;
}

// The least size an INCR announcement gives for the whole text; some
// owners (xclip) give none.
unsigned long announcedSize(const Property& incr)
{
    if (incr.bytes.size() != sizeof(long))
        return 0;
    long size;
    std::memcpy(&size, incr.bytes.data(), sizeof size);
    return static_cast<unsigned long>(size);
}

std::optional<std::string> textOf(Display* display, const Property& property)
{
    char* typeName = XGetAtomName(display, property.type);
    std::optional<std::string> text = clipboardTextAsUtf8(
        typeName ? typeName : "", property.format,
        reinterpret_cast<const unsigned char*>(property.bytes.data()), property.bytes.size());
    if (typeName)
        XFree(typeName);
    return text;
}

// An INCR transfer (ICCCM 2.7.2): the owner puts one piece at a time into the
// property once the requestor has deleted the one before, and an empty
// piece ends it.
std::optional<std::string> readPieces(Display* display, Window requestor, Atom property, std::size_t maxBytes,
                                      Clock::time_point deadline, bool& timedOut)
{
    Property whole;
    bool tooLarge = false;
    for (;;) {
        XEvent event;
        if (!waitForEvent(display, requestor, PropertyNotify, deadline, event)) {
            timedOut = true;
            return std::nullopt;
        }
        if (event.xproperty.atom != property || event.xproperty.state != PropertyNewValue)
            continue;
        Property piece = takeProperty(display, requestor, property);
        // A notice left from before the transfer began, of a property
        // already taken.
        if (piece.type == None)
            continue;
        if (piece.bytes.empty())
            return whole.type == None || tooLarge ? std::nullopt : textOf(display, whole);
        // Beyond the bound the pieces are still taken, and dropped: an owner
        // left in the middle of a transfer may never answer anyone again.
        tooLarge = tooLarge || piece.bytes.size() > maxBytes - whole.bytes.size();
        if (tooLarge)
            continue;
        whole.type = piece.type;
        whole.format = piece.format;
        whole.bytes += piece.bytes;
    }
}

X11ClipboardText readClipboard(Display* display, Window ownWindow, int timeoutMs, std::size_t maxBytes)
{
    X11ClipboardText result;
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Window owner = XGetSelectionOwner(display, clipboard);
    result.owner = owner;
    if (owner == None)
        return result;
    if (owner == ownWindow) {
        result.ownedByWindow = true;
        return result;
    }

    const Window requestor = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // Before any request: the pieces of a large text are announced so.
    XSelectInput(display, requestor, PropertyChangeMask);
    const Atom property = XInternAtom(display, "STACKORA_CLIPBOARD", False);
    const Atom incr = XInternAtom(display, "INCR", False);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // UTF-8 first; an owner that refuses it may still give Latin-1.
    for (const Atom target : {XInternAtom(display, "UTF8_STRING", False), XA_STRING}) {
        XConvertSelection(display, clipboard, target, property, requestor, CurrentTime);
        XEvent event;
        if (!waitForEvent(display, requestor, SelectionNotify, deadline, event)) {
            result.timedOut = true;
            break;
        }
        if (event.xselection.property == None)
            continue;
        const Property answer = takeProperty(display, requestor, property);
        if (answer.type == None) {
            // No text after all.
        } else if (answer.type != incr) {
            if (answer.bytes.size() <= maxBytes)
                result.text = textOf(display, answer);
        } else if (announcedSize(answer) <= maxBytes) {
            // Taking the announcement started the transfer.
            result.text = readPieces(display, requestor, property, maxBytes, deadline, result.timedOut);
        }
        break;
    }
    // An owner still sending pieces learns from this that nobody waits for them.
    XDestroyWindow(display, requestor);
    XSync(display, False);
    return result;
}

} // namespace

X11ClipboardText readX11Clipboard(void* engineDisplay, unsigned long ownWindow, int timeoutMs,
                                  std::size_t maxBytes)
{
    Display* display = XOpenDisplay(DisplayString(static_cast<Display*>(engineDisplay)));
    if (!display)
        return {};
    X11ClipboardText text = readClipboard(display, ownWindow, timeoutMs, maxBytes);
    XCloseDisplay(display);
    return text;
}

X11ClipboardReader::~X11ClipboardReader()
{
    if (watcher)
        XCloseDisplay(static_cast<Display*>(watcher));
}

bool X11ClipboardReader::watch(void* engineDisplay)
{
    if (watcher)
        return true;
    Display* display = XOpenDisplay(DisplayString(static_cast<Display*>(engineDisplay)));
    if (!display)
        return false;
    int errorBase = 0;
    if (!XFixesQueryExtension(display, &selectionEvent, &errorBase)) {
        XCloseDisplay(display);
        return false;
    }
    selectionEvent += XFixesSelectionNotify;
    XFixesSelectSelectionInput(display, DefaultRootWindow(display), XInternAtom(display, "CLIPBOARD", False),
                               XFixesSetSelectionOwnerNotifyMask);
    XSync(display, False);
    watcher = display;
    return true;
}

bool X11ClipboardReader::stillSilent()
{
    Display* display = static_cast<Display*>(watcher);
    bool takenAnew = false;
    // Every notice is read, so none is left for the next time.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        takenAnew = takenAnew || event.type == selectionEvent;
    }
    return !takenAnew && XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False)) == silentOwner;
}

X11ClipboardText X11ClipboardReader::read(void* engineDisplay, unsigned long ownWindow, int timeoutMs,
                                          std::size_t maxBytes)
{
    if (silentOwner != 0) {
        if (stillSilent()) {
            X11ClipboardText silent;
            silent.ownerSilent = true;
            silent.owner = silentOwner;
            return silent;
        }
        silentOwner = 0;
    }
    X11ClipboardText text = readX11Clipboard(engineDisplay, ownWindow, timeoutMs, maxBytes);
    if (text.timedOut && text.owner != 0 && watch(engineDisplay)) {
        silentOwner = text.owner;
        // A notice of the owner taking the clipboard before the watch began
        // is not one of taking it anew.
        stillSilent();
    }
    return text;
}

std::optional<X11ClipboardText> readX11ClipboardOf(const char* displayName, int timeoutMs, std::size_t maxBytes)
{
    Display* display = XOpenDisplay(displayName);
    if (!display)
        return std::nullopt;
    X11ClipboardText text = readClipboard(display, None, timeoutMs, maxBytes);
    XCloseDisplay(display);
    return text;
}
