#pragma once

#include <optional>
#include <string>

// Asks the X server of engineDisplay (the engine's Display) for the CLIPBOARD selection's text and
// waits up to timeoutMs for the owner's answer, over a connection of its own
// (the engine's event queue is left alone). Nothing when no program owns the
// clipboard, when ownWindow owns it (the engine then holds the text itself),
// or when the owner gives no text in time.
std::optional<std::string> readX11Clipboard(void* engineDisplay, unsigned long ownWindow,
                                            int timeoutMs);
