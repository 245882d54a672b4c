#pragma once

#include <irrlicht.h>

#include <string>

// Puts `text` into the editor at its cursor, in place of its selection, as
// the engine's own paste does, without going through the engine's clipboard:
// the cursor ends after the text, and the view shows the text's end. Takes
// the text up to a NUL, which the editor cannot hold.
void pasteIntoEditor(irr::gui::IGUIEditBox& editor, const std::wstring& text);
