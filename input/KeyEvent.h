/*
 * Builds key events for handing straight to an edit box's OnEvent; shift precedes control, so a
 * Ctrl chord passes false, then true.
 */
#pragma once

#include <irrlicht.h>

// A key event as the engine's device delivers one.
inline irr::SEvent keyEvent(irr::EKEY_CODE key, bool pressedDown, bool shift = false, bool control = false,
                            wchar_t character = 0)
{
    irr::SEvent event{};
    event.EventType = irr::EET_KEY_INPUT_EVENT;
    event.KeyInput.Key = key;
    // Stays 0 for keys that type nothing, such as Home.
    event.KeyInput.Char = character;
    event.KeyInput.PressedDown = pressedDown;
    event.KeyInput.Shift = shift;
    event.KeyInput.Control = control;
    return event;
}
