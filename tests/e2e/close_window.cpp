// Asks a window to close the way a window manager's close button does: a
// WM_DELETE_WINDOW client message, which the window must have announced in
// its WM_PROTOCOLS property.
//
//   close_window WINDOW-ID
//   close_window --announce
//
// A window manager makes the atom WM_DELETE_WINDOW known to the X server when
// it starts; programs that only look it up (without creating it) find it
// then. --announce makes it known on a server that has no window manager, so
// that a program started afterwards can take the message.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: close_window WINDOW-ID | --announce\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "close_window: cannot open the display\n");
        return 2;
    }
    if (std::strcmp(argv[1], "--announce") == 0) {
        XInternAtom(display, "WM_PROTOCOLS", False);
        XInternAtom(display, "WM_DELETE_WINDOW", False);
        XSync(display, False);
        XCloseDisplay(display);
        return 0;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);

    Atom* announced = nullptr;
    int count = 0;
    bool takesDelete = false;
    if (XGetWMProtocols(display, window, &announced, &count)) {
        for (int i = 0; i < count; ++i)
            takesDelete = takesDelete || announced[i] == deleteWindow;
        XFree(announced);
    }
    if (!takesDelete) {
        std::fprintf(stderr, "close_window: window %s does not take WM_DELETE_WINDOW\n", argv[1]);
        XCloseDisplay(display);
        return 1;
    }

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}
