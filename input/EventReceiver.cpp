#include "input/EventReceiver.h"

#include "app/IrrlichtWindow.h"
#include "input/X11Clipboard.h"

using namespace irr;

namespace {

// How long a paste waits for the program that holds the clipboard to answer.
const int clipboardTimeoutMs = 2000;

} // namespace

bool EventReceiver::isEditorPaste(const SEvent& event) const
{
    return event.EventType == EET_KEY_INPUT_EVENT && event.KeyInput.PressedDown &&
           event.KeyInput.Key == KEY_KEY_V && event.KeyInput.Control && window->device &&
           window->scriptEditor->isVisible() && window->gui->getFocus() == window->scriptEditor;
}

// The engine reads another program's clipboard without waiting for its
// answer: a paste then brings nothing, or the text of the paste before. So
// the text is fetched here, waiting for the answer, and handed to the
// engine's own clipboard, which the editor's paste then reads. That makes
// this window the clipboard's owner, with the same text, so other programs
// still paste what was copied; it is not taken when the text could not be
// read, nor when the window owns the clipboard already.
void EventReceiver::fetchClipboardForEditor()
{
    const video::SExposedVideoData video = window->driver->getExposedVideoData();
    if (!video.OpenGLLinux.X11Display)
        return;
    const std::optional<std::string> text =
        readX11Clipboard(video.OpenGLLinux.X11Display, video.OpenGLLinux.X11Window, clipboardTimeoutMs);
    if (text)
        window->gui->getOSOperator()->copyToClipboard(text->c_str());
}

bool EventReceiver::OnEvent(const SEvent& event)
{
    // Goes on to the editor, which pastes what was fetched.
    if (isEditorPaste(event)) {
        fetchClipboardForEditor();
        return false;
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
