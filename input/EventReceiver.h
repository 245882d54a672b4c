#pragma once

#include <irrlicht.h>

#include <optional>
#include <string>

#include "input/EditorHistory.h"
#include "platform/X11Clipboard.h"
#include "platform/X11ClipboardServer.h"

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
    // Whether the event is a key pressed while the editor is shown and
    // focused: one that types, pastes, undoes or redoes in it.
    bool editorTakesKey(const irr::SEvent& event) const;
    void editorKey(const irr::SEvent& event);
    void showEdit(const std::optional<EditorHistory::Edit>& edit);
    // Serves the selection, when there is one, as the clipboard's text.
    void copy(const std::optional<std::wstring>& selection);
    // The clipboard's bytes, as its owner gave them, or nothing.
    std::optional<std::string> clipboardText();
    // One console line for a paste the editor could not take.
    void reportRefusedPaste(const PasteOutcome& outcome) const;

    IrrlichtWindow* window;
    X11ClipboardReader clipboard;
    X11ClipboardServer copies;
    EditorHistory history;
};
