#include "input/EventReceiver.h"

#include "app/IrrlichtWindow.h"
#include "core/Limits.h"
#include "input/EditorCursor.h"
#include "input/EditorPaste.h"
#include "input/EditorSelection.h"
#include "input/KeyEvent.h"
#include "script/EditorText.h"

using namespace irr;

bool EventReceiver::editorTakesKey(const SEvent& event) const
{
    return event.EventType == EET_KEY_INPUT_EVENT && event.KeyInput.PressedDown && window->device &&
           window->scriptEditor->isVisible() && window->gui->getFocus() == window->scriptEditor;
}

// The engine's own paste reads another program's clipboard without waiting
// for its answer, and hands the bytes to a conversion that writes outside
// its buffer when they are not valid in the locale. So the paste is the
// program's: it waits for the owner's whole answer and decodes it itself.
// It only ever asks: the clipboard stays with the program that copied.
std::optional<std::string> EventReceiver::clipboardText()
{
    const video::SExposedVideoData video = window->driver->getExposedVideoData();
    if (!video.OpenGLLinux.X11Display)
        return std::nullopt;
    X11ClipboardText read = clipboard.read(video.OpenGLLinux.X11Display, video.OpenGLLinux.X11Window,
                                           clipboardTimeoutMs, maxScriptBytes);
    if (read.timedOut) {
        const std::string why = "the program that holds the clipboard did not answer within "
                                + std::to_string(clipboardTimeoutMs / 1000)
                                + " s; it is not asked again until the clipboard changes hands";
        window->device->getLogger()->log("Could not paste", why.c_str(), ELL_WARNING);
    }
    if (!read.ownedByWindow)
        return std::move(read.text);
    // Copied in the editor: the engine answers for the clipboard, so it
    // cannot be asked while its event delivery waits here, but it has the text.
    const char* own = window->gui->getOSOperator()->getTextFromClipboard();
    if (!own)
        return std::nullopt;
    return std::string(own);
}

void EventReceiver::reportRefusedPaste(const PasteOutcome& outcome) const
{
    std::string why;
    if (outcome.refusedLineChars != 0)
        why = "it would make a line of " + std::to_string(outcome.refusedLineChars)
              + " characters; the editor takes lines of up to " + std::to_string(maxEditorLineChars);
    else if (outcome.refusedTextChars != 0)
        why = "it would make the editor's text " + std::to_string(outcome.refusedTextChars)
              + " characters long; the editor holds up to " + std::to_string(maxEditorChars);
    else
        return;
    window->device->getLogger()->log("Could not paste", why.c_str(), ELL_WARNING);
}

// The engine's own copy narrows each character to a byte, so the copy is
// the program's: its server hands the text to other programs whole.
void EventReceiver::copy(const std::optional<std::wstring>& selection)
{
    if (!selection)
        return;
    const video::SExposedVideoData video = window->driver->getExposedVideoData();
    if (!copies.offer(video.OpenGLLinux.X11Display, *selection))
        window->device->getLogger()->log("Could not copy", "the X server did not give the program the clipboard",
                                         ELL_WARNING);
}

void EventReceiver::showEdit(const std::optional<EditorHistory::Edit>& edit)
{
    if (edit)
        showEditorText(*window->scriptEditor, edit->text, edit->cursor);
}

// Every key the editor takes comes through here, so that its history sees
// each change: undo, redo, copy, cut, paste and indent are the program's;
// the other keys go on to the GUI and the camera as the device sends them.
void EventReceiver::editorKey(const SEvent& event)
{
    gui::IGUIEditBox& editor = *window->scriptEditor;
    const SEvent::SKeyInput& key = event.KeyInput;
    if (key.Control && ((key.Key == KEY_KEY_Z && key.Shift) || (key.Key == KEY_KEY_Y && !key.Shift))) {
        history.sync(editor.getText());
        showEdit(history.redo());
        return;
    }
    if (key.Control && !key.Shift && key.Key == KEY_KEY_Z) {
        history.sync(editor.getText());
        showEdit(history.undo());
        return;
    }

    history.sync(editor.getText());
    EditorHistory::Change change = EditorHistory::Change::whole;
    if (key.Control && key.Key == KEY_KEY_V) {
        if (const std::optional<std::string> text = clipboardText())
            reportRefusedPaste(pasteIntoEditor(editor, editorTextFromBytes(*text)));
    } else if (key.Control && (key.Key == KEY_KEY_C || key.Key == KEY_KEY_X)) {
        copy(key.Key == KEY_KEY_X ? cutEditorSelection(editor) : copyEditorSelection(editor));
    } else if (key.Key == KEY_TAB && !key.Control && !key.Shift) {
        // Two spaces, as the built-in script indents.
        editor.OnEvent(keyEvent(KEY_SPACE, true, false, false, L' '));
        editor.OnEvent(keyEvent(KEY_SPACE, true, false, false, L' '));
    } else {
        if (!window->gui->postEventFromUser(event))
            window->sceneManager->postEventFromUser(event);
        change = EditorHistory::Change::typed;
    }
    history.changed(editor.getText(), change);
}

bool EventReceiver::OnEvent(const SEvent& event)
{
    if (editorTakesKey(event)) {
        editorKey(event);
        return true;
    }

    if (event.EventType == EET_KEY_INPUT_EVENT && !event.KeyInput.PressedDown && window->device) {
        switch (event.KeyInput.Key) {
        case KEY_ESCAPE:
            window->device->closeDevice();
            return true;
        case KEY_F3:
            if (window->scriptEditor->isVisible()) {
                window->scriptEditor->setVisible(false);
                window->gui->removeFocus(window->scriptEditor);
            } else {
                window->gui->setFocus(window->scriptEditor);
                window->scriptEditor->setVisible(true);
            }
            return true;
        case KEY_F5:
            window->runEditorScript();
            return true;
        default:
            return false;
        }
    }

    if (event.EventType == EET_MOUSE_INPUT_EVENT) {
        switch (event.MouseInput.Event) {
        case EMIE_LMOUSE_PRESSED_DOWN: {
            const core::vector3df target = window->camera->getTarget();
            window->shootSphere(btVector3(target.X, target.Y, target.Z), 10.0f, 1.0f);
            return true;
        }
        case EMIE_MOUSE_WHEEL:
            window->shootStrength += event.MouseInput.Wheel;
            return true;
        default:
            return false;
        }
    }
    return false;
}
