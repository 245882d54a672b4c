#pragma once

// The X window that owns the CLIPBOARD selection on $DISPLAY, 0 for none
// (kept apart: X's headers define names such as None and Status).
unsigned long clipboardOwner();
