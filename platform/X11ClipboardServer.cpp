/*
 * Owns the X clipboard from a hidden window on a second connection and answers requests for it
 * from one thread. A caller's offer leaves the converted text in a pending slot, wakes the thread
 * through a pipe and waits; the thread gets a server timestamp, takes the selection and reports
 * back through the condition variable. The mutex guards the pending text, the counters and the
 * flags, while the transfers and the text being served belong to the thread. Long texts leave in
 * pieces, each sent when the requestor deletes the one before.
 */
#include "platform/X11ClipboardServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <vector>

#include "core/Limits.h"
#include "input/ClipboardText.h"

// Filled in by offer and read-only once published, so the thread and its transfers can share it
// without a lock.
struct X11ClipboardServer::Served
{
    std::string utf8;
    std::optional<std::string> latin1;
    std::uint64_t offer = 0;
};

namespace {

// A requestor that goes away in the middle of a transfer makes the X server
// answer with an error, which Xlib's default handler ends the process for.
// Errors on the servers' own connections are of that kind and are let be;
// any other goes on to the handler there was before.
std::mutex serverDisplaysMutex;
std::set<Display*> serverDisplays;
XErrorHandler previousHandler = nullptr;

// The lock is released before the earlier handler is called, so that code outside this file does
// not run under it.
int onXError(Display* display, XErrorEvent* error)
{
    {
        std::lock_guard<std::mutex> lock(serverDisplaysMutex);
        if (serverDisplays.count(display))
            return 0;
    }
    return previousHandler ? previousHandler(display, error) : 0;
}

void registerDisplay(Display* display)
{
    std::lock_guard<std::mutex> lock(serverDisplaysMutex);
    // Installed once and left in place: from then on previousHandler is set, so a later
    // registration cannot record onXError as its own predecessor, which would recurse.
    if (serverDisplays.empty() && !previousHandler)
        previousHandler = XSetErrorHandler(onXError);
    serverDisplays.insert(display);
}

void unregisterDisplay(Display* display)
{
    std::lock_guard<std::mutex> lock(serverDisplaysMutex);
    serverDisplays.erase(display);
}

} // namespace

// The thread has to be joined before the connection and the pipe are closed, since it uses both
// until it sees the stop flag. The display stays registered until it is closed, because closing
// can still bring in errors from late requests.
X11ClipboardServer::~X11ClipboardServer()
{
    if (thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        const char byte = 0;
        // The result can be ignored: the pipe does not block, and if it is full there are already
        // bytes in it that wake the thread.
        [[maybe_unused]] const ssize_t written = write(wake[1], &byte, 1);
        thread.join();
    }
    if (display) {
        Display* own = static_cast<Display*>(display);
        if (ownWindow)
            XDestroyWindow(own, ownWindow);
        XCloseDisplay(own);
        unregisterDisplay(own);
    }
    for (const int end : wake)
        if (end >= 0)
            close(end);
}

// A non-null display marks a finished start, so later calls return at once; a failed one leaves it
// null and the next offer tries again.
bool X11ClipboardServer::start(void* engineDisplay)
{
    if (display)
        return true;
    if (!engineDisplay)
        return false;
    Display* own = XOpenDisplay(DisplayString(static_cast<Display*>(engineDisplay)));
    if (!own)
        return false;
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        XCloseDisplay(own);
        return false;
    }
    registerDisplay(own);
    ownWindow = XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 1, 1, 0, 0, 0);
    // Without this mask the window would get no PropertyNotify, and the thread could not learn the
    // server's time.
    XSelectInput(own, ownWindow, PropertyChangeMask);
    XSync(own, False);
    // Set before the thread starts, because serve reads it first thing.
    display = own;
    thread = std::thread([this] { serve(); });
    return true;
}

bool X11ClipboardServer::offer(void* engineDisplay, std::wstring_view text)
{
    if (!start(engineDisplay))
        return false;
    auto served = std::make_shared<Served>();
    // Both conversions run before the lock is taken, so a long text does not hold up the thread.
    served->utf8 = utf8FromEditorText(text);
    served->latin1 = latin1FromEditorText(text);
    std::unique_lock<std::mutex> lock(mutex);
    served->offer = ++offers;
    const std::uint64_t mine = served->offer;
    // Replaces an offer the thread has not yet picked up; only the newest is ever served.
    pending = std::move(served);
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = write(wake[1], &byte, 1);
    // The wait gives up the mutex, which the thread needs to take the offer. Comparing with >=
    // also frees a caller whose offer was replaced: if offer 3 overtakes offer 2, taken goes to 3
    // and both waits end. After a timeout the offer stays pending and may still be taken later.
    offered.wait_for(lock, std::chrono::milliseconds(clipboardTimeoutMs), [&] { return taken >= mine; });
    return taken >= mine && holding;
}

bool X11ClipboardServer::holds() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return holding;
}

namespace {

// Looking up an atom takes a round trip to the server, so all are fetched once, when the thread
// starts.
struct Atoms
{
    explicit Atoms(Display* display)
        : clipboard(XInternAtom(display, "CLIPBOARD", False)), targets(XInternAtom(display, "TARGETS", False)),
          timestamp(XInternAtom(display, "TIMESTAMP", False)), utf8(XInternAtom(display, "UTF8_STRING", False)),
          text(XInternAtom(display, "TEXT", False)), incr(XInternAtom(display, "INCR", False)),
          stamp(XInternAtom(display, "STACKORA_CLIPBOARD_TIME", False))
    {
    }
    Atom clipboard, targets, timestamp, utf8, text, incr, stamp;
};

} // namespace

// Each turn of the loop asks for a timestamp if an offer waits, handles the queued events, then
// sleeps until the connection or the pipe has something to read.
void X11ClipboardServer::serve()
{
    Display* own = static_cast<Display*>(display);
    const Atoms atoms(own);
    std::shared_ptr<const Served> served; // what it serves while it holds the clipboard
    Time acquired = CurrentTime;
    bool awaitingTime = false;

    struct Piecewise
    {
        Window requestor;
        Atom property;
        Atom type;
        std::shared_ptr<const Served> text;
        // Points into the Served that text keeps alive, so a transfer can finish after a newer
        // offer or the loss of the clipboard.
        const std::string* bytes;
        std::size_t sent;
    };
    std::vector<Piecewise> transfers;
    // A requestor that never takes its pieces holds a transfer: at most
    // this many stay under way, the oldest let go first.
    constexpr std::size_t maxTransfers = 8;
    const auto letGo = [&](std::size_t index) {
        const Window requestor = transfers[index].requestor;
        transfers.erase(transfers.begin() + static_cast<std::ptrdiff_t>(index));
        // The event mask belongs to the window, not the property: a requestor with two transfers
        // under way must keep it until the second one ends.
        if (std::none_of(transfers.begin(), transfers.end(), [&](const Piecewise& t) { return t.requestor == requestor; }))
            XSelectInput(own, requestor, NoEventMask);
    };

    const auto answer = [&](const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = own;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        // None tells the requestor it was refused; it stays so unless a branch below has stored
        // the data.
        reply.property = None;
        // An obsolete requestor names no property: the target is the property then.
        const Atom property = request.property != None ? request.property : request.target;
        // A request dated before the clipboard was taken is not for this text: with acquired at
        // 5000, one from 4990 is refused and one from 5000 is served.
        const bool current = served && request.selection == atoms.clipboard
                             && (request.time == CurrentTime || request.time >= acquired);
        const std::string* bytes = nullptr;
        Atom type = None;
        if (current && request.target == atoms.targets) {
            // Xlib reads format 32 data as an array of long, even where long has 64 bits, so a
            // vector of 32-bit integers would be misread.
            std::vector<long> list = {static_cast<long>(atoms.targets), static_cast<long>(atoms.timestamp),
                                      static_cast<long>(atoms.utf8), static_cast<long>(atoms.text)};
            if (served->latin1)
                list.push_back(static_cast<long>(XA_STRING));
            XChangeProperty(own, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
            reply.property = property;
        } else if (current && request.target == atoms.timestamp) {
            const long time = static_cast<long>(acquired);
            XChangeProperty(own, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&time), 1);
            reply.property = property;
        } else if (current && (request.target == atoms.utf8 || request.target == atoms.text)) {
            bytes = &served->utf8;
            type = atoms.utf8;
        } else if (current && request.target == XA_STRING && served->latin1) {
            bytes = &*served->latin1;
            type = XA_STRING;
        }
        // A text of exactly 65536 bytes still goes whole; one of 65537 goes in pieces.
        if (bytes && bytes->size() <= pieceBytes) {
            XChangeProperty(own, request.requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(bytes->data()), static_cast<int>(bytes->size()));
            reply.property = property;
        } else if (bytes) {
            if (transfers.size() >= maxTransfers)
                letGo(0);
            // The requestor's deletions drive the transfer, so they are asked for before the reply
            // tells it that there is something to delete.
            XSelectInput(own, request.requestor, PropertyChangeMask);
            const long size = static_cast<long>(bytes->size());
            XChangeProperty(own, request.requestor, property, atoms.incr, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&size), 1);
            transfers.push_back(Piecewise{request.requestor, property, type, served, bytes, 0});
            reply.property = property;
        }
        // Sent last, since the requestor may read the property as soon as it gets this.
        XSendEvent(own, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    };

    // The requestor deleted the last piece (or the announcement): the next
    // one, and after the last an empty one, which ends the transfer.
    const auto nextPiece = [&](const XPropertyEvent& event) {
        for (std::size_t i = 0; i < transfers.size(); ++i) {
            Piecewise& transfer = transfers[i];
            if (transfer.requestor != event.window || transfer.property != event.atom)
                continue;
            // A text of 150000 bytes goes as 65536, 65536 and 18928 bytes; the next deletion finds
            // 0 left and sends the empty piece.
            const std::size_t size = std::min(pieceBytes, transfer.bytes->size() - transfer.sent);
            XChangeProperty(own, transfer.requestor, transfer.property, transfer.type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(transfer.bytes->data() + transfer.sent),
                            static_cast<int>(size));
            transfer.sent += size;
            // letGo erases the element that transfer refers to, so nothing may touch it or go on
            // with the loop afterwards.
            if (size == 0)
                letGo(i);
            return;
        }
    };

    // The owner's time is the X server's: a property change on the window
    // tells it, and the clipboard is taken at that time, as X asks.
    const auto takeClipboard = [&](Time time) {
        std::shared_ptr<const Served> next;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The move leaves pending null, so the loop does not ask for a time again until
            // another offer comes.
            next = std::move(pending);
        }
        awaitingTime = false;
        if (!next)
            return;
        acquired = time;
        XSetSelectionOwner(own, atoms.clipboard, ownWindow, acquired);
        // The server ignores a claim older than the current owner's and sends no error, so the
        // only way to know is to ask.
        const bool owns = XGetSelectionOwner(own, atoms.clipboard) == ownWindow;
        served = owns ? next : nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            holding = owns;
            taken = next->offer;
        }
        offered.notify_all();
    };

    for (;;) {
        bool askTime = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping)
                return;
            askTime = pending && !awaitingTime;
        }
        if (askTime) {
            // Keeps later turns from asking again before the answer is in; an offer arriving
            // meanwhile is taken with the same timestamp.
            awaitingTime = true;
            // Appending nothing leaves the property's contents alone but still makes the server
            // send a PropertyNotify with its time.
            XChangeProperty(own, ownWindow, atoms.stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
        }
        while (XPending(own) > 0) {
            XEvent event;
            XNextEvent(own, &event);
            switch (event.type) {
            case SelectionRequest:
                answer(event.xselectionrequest);
                break;
            case SelectionClear:
                // A notice older than the last taking is of a loss already made good.
                if (event.xselectionclear.selection == atoms.clipboard && event.xselectionclear.time >= acquired) {
                    // New requests are refused from here on, while transfers under way keep their
                    // own hold on the text.
                    served.reset();
                    std::lock_guard<std::mutex> lock(mutex);
                    holding = false;
                }
                break;
            case PropertyNotify:
                if (event.xproperty.window == ownWindow && event.xproperty.atom == atoms.stamp) {
                    if (awaitingTime)
                        takeClipboard(event.xproperty.time);
                } else if (event.xproperty.state == PropertyDelete) {
                    // Only deletions count: the pieces written here cause notices of new values on
                    // the same property, and answering those would overwrite a piece not yet read.
                    nextPiece(event.xproperty);
                }
                break;
            default:
                break;
            }
        }
        // XPending has flushed what the events' answers asked and found no
        // event left. No other call may come before the wait: a flush can read
        // the server's next events off the connection into the queue, and the
        // wait would then sleep with them there.
        pollfd waits[2] = {{ConnectionNumber(own), POLLIN, 0}, {wake[0], POLLIN, 0}};
        poll(waits, 2, -1);
        if (waits[1].revents & POLLIN) {
            // The read end does not block, so this stops once the pipe is empty. Several wake-ups
            // merge into one turn, which loses nothing because the loop looks at stopping and
            // pending again at its top.
            char drained[64];
            while (read(wake[0], drained, sizeof drained) > 0) {
            }
        }
    }
}
