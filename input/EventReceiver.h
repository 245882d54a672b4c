#pragma once

#include <irrlicht.h>

#include <optional>
#include <string>

#include "platform/X11Clipboard.h"

class IrrlichtWindow;
struct PasteOutcome;

// Turns key releases and mouse buttons into the window's actions; what it
// does not consume goes on to the GUI and the camera.
class EventReceiver : public irr::IEventReceiver
{
public:
    explicit EventReceiver(IrrlichtWindow* window) : window(window) {}
    ~EventReceiver() override = default;

    bool OnEvent(const irr::SEvent& event) override;

private:
    // Whether the event is a Ctrl+V press that the shown, focused editor
    // turns into a paste.
    bool isEditorPaste(const irr::SEvent& event) const;
    // The clipboard's bytes, as its owner gave them, or nothing.
    std::optional<std::string> clipboardText();
    // One console line for a paste the editor could not take.
    void reportRefusedPaste(const PasteOutcome& outcome) const;

    IrrlichtWindow* window;
    X11ClipboardReader clipboard;
};
