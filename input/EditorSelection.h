#pragma once

#include <irrlicht.h>

#include <optional>
#include <string>

// The editor's selected text, for a copy or a cut, or nothing when nothing
// is selected. A copy leaves the editor's text and selection as they were;
// a cut takes the selection out of the text and leaves the cursor where it
// was. The engine's own copy narrows each character to a byte: this takes
// the characters whole.
std::optional<std::wstring> copyEditorSelection(irr::gui::IGUIEditBox& editor);
std::optional<std::wstring> cutEditorSelection(irr::gui::IGUIEditBox& editor);
