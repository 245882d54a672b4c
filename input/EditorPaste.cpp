#include "input/EditorPaste.h"

#include <cwchar>

#include "core/Limits.h"
#include "input/EditorLines.h"
#include "input/KeyEvent.h"

using namespace irr;

namespace {

// A character no text of the editor holds: beyond Unicode, where no key and
// no decoded text reaches.
wchar_t markerFor(const wchar_t* text)
{
    wchar_t marker = 0x110000;
    while (std::wcschr(text, marker))
        ++marker;
    return marker;
}

void press(gui::IGUIEditBox& editor, EKEY_CODE key, bool control = false)
{
    editor.OnEvent(keyEvent(key, true, false, control));
}

// A single-line editor lays nothing out, and one that does not scroll
// measures no text: its text and cursor can be set there at the cost of a
// copy. Making it multi-line again lays the text out once.
class LayoutPaused
{
public:
    explicit LayoutPaused(gui::IGUIEditBox& editor) : editor(editor)
    {
        editor.setAutoScroll(false);
        editor.setMultiLine(false);
    }
    ~LayoutPaused()
    {
        editor.setMultiLine(true);
        editor.setAutoScroll(true);
    }
    LayoutPaused(const LayoutPaused&) = delete;
    LayoutPaused& operator=(const LayoutPaused&) = delete;

private:
    gui::IGUIEditBox& editor;
};

// Gives the editor `text` with its cursor at `cursor`: the cursor is put at
// the end of the text's first `cursor` characters, and setText keeps a
// cursor that lies within the text.
void setTextAndCursor(gui::IGUIEditBox& editor, const std::wstring& text, std::size_t cursor)
{
    LayoutPaused paused(editor);
    editor.setText(text.substr(0, cursor).c_str());
    press(editor, KEY_END, true);
    editor.setText(text.c_str());
}

} // namespace

// The edit box tells nobody where its cursor and selection are, and lets
// nobody put its cursor anywhere. So the editor is made to type one marker
// character, which it puts where the paste goes, in place of the selection;
// the text then goes in place of the marker.
//
// The editor lays out its whole text on every change, in time that grows
// with the square of its longest line, so the text reaches it once: the
// cursor is placed while the editor is single-line, which lays nothing out.
PasteOutcome pasteIntoEditor(gui::IGUIEditBox& editor, const std::wstring& text)
{
    const std::wstring pasted = text.substr(0, text.find(L'\0'));
    PasteOutcome outcome;
    if (const std::size_t longest = longestLine(pasted); longest > maxEditorLineChars) {
        outcome.refusedLineChars = longest;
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
        setTextAndCursor(editor, before, at);
        outcome.refusedLineChars = joined;
        return outcome;
    }

    // The view scrolls no further than it must to show the cursor: from the
    // top down to the text's end, so the lines above the cursor are the
    // pasted ones, not an empty screen below them.
    press(editor, KEY_HOME, true);
    setTextAndCursor(editor, edited, cursor);
    // A step right (and back) makes the editor scroll to its cursor.
    press(editor, KEY_RIGHT);
    if (cursor < edited.size())
        press(editor, KEY_LEFT);
    outcome.pasted = true;
    return outcome;
}
