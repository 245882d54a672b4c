#!/usr/bin/python3
"""A long-lived clipboard owner, as an editor or a browser is one.

    clipboard_owner.py [--silent] FILE

Takes the clipboard at start and again on every SIGUSR1 (a person copying
once more), and answers every request with what FILE holds at that moment:
UTF8_STRING and TEXT as the file's bytes, STRING in Latin-1. It keeps
running after another program takes the clipboard, until it is killed.
Prints its window's id when it starts.

With --silent it answers nobody, as a program that hangs, until the first
SIGUSR1: then it takes the clipboard anew, with the same window, and
answers from then on.
"""
import select
import signal
import sys

from Xlib import X, Xatom, display
from Xlib.protocol import event

silent = sys.argv[1] == "--silent"
path = sys.argv[-1]
dpy = display.Display()
window = dpy.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
clipboard = dpy.intern_atom("CLIPBOARD")
targets = dpy.intern_atom("TARGETS")
utf8 = dpy.intern_atom("UTF8_STRING")
text = dpy.intern_atom("TEXT")

# The window that owns the clipboard, for the test to compare.
print(window.id, flush=True)
copy_again = True


def on_usr1(signum, frame):
    global copy_again, silent
    copy_again = True
    silent = False


signal.signal(signal.SIGUSR1, on_usr1)


def answer(request):
    prop = request.property if request.property != X.NONE else request.target
    with open(path, "rb") as f:
        contents = f.read()
    if request.target == targets:
        request.requestor.change_property(prop, Xatom.ATOM, 32, [targets, utf8, text, Xatom.STRING])
    elif request.target in (utf8, text):
        request.requestor.change_property(prop, utf8, 8, contents)
    elif request.target == Xatom.STRING:
        latin1 = contents.decode("utf-8").encode("latin-1", "replace")
        request.requestor.change_property(prop, Xatom.STRING, 8, latin1)
    else:
        prop = X.NONE
    request.requestor.send_event(event.SelectionNotify(
        time=request.time, requestor=request.requestor, selection=request.selection,
        target=request.target, property=prop))


while True:
    if copy_again:
        copy_again = False
        window.set_selection_owner(clipboard, X.CurrentTime)
        dpy.flush()
    while dpy.pending_events():
        e = dpy.next_event()
        if e.type == X.SelectionRequest and not silent:
            answer(e)
            dpy.flush()
    try:
        select.select([dpy.fileno()], [], [], 0.05)
    except InterruptedError:
        pass
