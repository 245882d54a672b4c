#include "input/EventReceiver.h"

#include "app/IrrlichtWindow.h"

using namespace irr;

bool EventReceiver::OnEvent(const SEvent& event)
{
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
