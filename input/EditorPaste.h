#pragma once

#include <irrlicht.h>

#include <cstddef>
#include <string>

// What became of a paste.
struct PasteOutcome
{
    bool pasted = false;
    // When the paste was refused because it would have made a line longer
    // than the editor takes (maxEditorLineChars), that line's length; else 0.
    std::size_t refusedLineChars = 0;
    // When it was refused because the editor's text would have grown longer
    // than it holds (maxEditorChars), that length; else 0.
    std::size_t refusedTextChars = 0;
};

// Puts `text` into the editor at its cursor, in place of its selection, as
// the engine's own paste does, without going through the engine's clipboard:
// the cursor ends after the text, and the view shows the text's end. Takes
// the text up to a NUL, which the editor cannot hold.
//
// A paste that would make a line longer than maxEditorLineChars is refused
// whole and the editor keeps its text: when the text itself holds such a
// line the editor is left as it was, selection and all; when the line comes
// of joining the text to the editor's, the cursor ends where the paste would
// have gone. So is one that would make the editor's text longer than
// maxEditorChars, in the same two ways.
PasteOutcome pasteIntoEditor(irr::gui::IGUIEditBox& editor, const std::wstring& text);
