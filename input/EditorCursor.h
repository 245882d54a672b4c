#pragma once

#include <irrlicht.h>

#include <cstddef>
#include <string>

// The edit box lets nobody put its cursor anywhere, and lays out its whole
// text on every change. These give it a text and a cursor with one layout.

// Gives the editor `text` with its cursor after the text's first `cursor`
// characters; the view is left where it is.
void setEditorText(irr::gui::IGUIEditBox& editor, const std::wstring& text, std::size_t cursor);

// As setEditorText, and the view then scrolls to the cursor, from the top
// down: the lines above the cursor are shown, not an empty screen below.
void showEditorText(irr::gui::IGUIEditBox& editor, const std::wstring& text, std::size_t cursor);

// Gives the editor `text` with the characters [from, to) selected and its
// cursor at `to`.
void selectEditorText(irr::gui::IGUIEditBox& editor, const std::wstring& text, std::size_t from, std::size_t to);

// A character no text of the editor holds (beyond Unicode, where no key and
// no decoded text reaches): typed into the editor, it shows where the
// cursor is, and it takes the selection's place.
wchar_t markerFor(const wchar_t* text);
