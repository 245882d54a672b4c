#pragma once

// The X window that owns the CLIPBOARD selection on $DISPLAY, 0 for none
// (kept apart: X's headers define names such as None and Status).
unsigned long clipboardOwner();

// A program that takes the clipboard on $DISPLAY and then answers nobody,
// as one that hangs does. It lets the clipboard go when it ends.
class SilentClipboardOwner
{
public:
    SilentClipboardOwner();
    ~SilentClipboardOwner();
    SilentClipboardOwner(const SilentClipboardOwner&) = delete;
    SilentClipboardOwner& operator=(const SilentClipboardOwner&) = delete;

    // Takes the clipboard (again), as a person copying in the program does.
    void take();
    unsigned long window() const { return ownWindow; }

private:
    void* display = nullptr;
    unsigned long ownWindow = 0;
};
