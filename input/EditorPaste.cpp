#include "input/EditorPaste.h"

#include "core/Limits.h"
#include "input/EditorCursor.h"
#include "input/EditorLines.h"
#include "input/KeyEvent.h"

using namespace irr;

// The edit box tells nobody where its cursor and selection are, and lets
// nobody put its cursor anywhere. So the editor is made to type one marker
// character, which it puts where the paste goes, in place of the selection;
// the text then goes in place of the marker.
//
// The editor lays out its whole text on every change, in time that grows
// with the square of its longest line, so the text reaches it once.
PasteOutcome pasteIntoEditor(gui::IGUIEditBox& editor, const std::wstring& text)
{
    const std::wstring pasted = text.substr(0, text.find(L'\0'));
    PasteOutcome outcome;
    if (const std::size_t longest = longestLine(pasted); longest > maxEditorLineChars) {
        outcome.refusedLineChars = longest;
        return outcome;
    }
    if (pasted.size() > maxEditorChars) {
        outcome.refusedTextChars = pasted.size();
        return outcome;
    }

    const std::wstring before = editor.getText();
    const wchar_t marker = markerFor(before.c_str());
    editor.OnEvent(keyEvent(KEY_KEY_V, true, false, false, marker));
    const std::wstring typed = editor.getText();
    const std::size_t at = typed.find(marker);
    if (at == std::wstring::npos)
        return outcome;

    std::wstring edited = typed.substr(0, at) + pasted;
    const std::size_t cursor = edited.size();
    edited.append(typed, at + 1, std::wstring::npos);
    if (const std::size_t joined = longestLineAround(edited, at, cursor); joined > maxEditorLineChars) {
        setEditorText(editor, before, at);
        outcome.refusedLineChars = joined;
        return outcome;
    }
    if (edited.size() > maxEditorChars) {
        setEditorText(editor, before, at);
        outcome.refusedTextChars = edited.size();
        return outcome;
    }

    showEditorText(editor, edited, cursor);
    outcome.pasted = true;
    return outcome;
}
