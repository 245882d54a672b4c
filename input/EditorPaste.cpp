#include "input/EditorPaste.h"

#include <cwchar>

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

} // namespace

// The edit box tells nobody where its cursor and selection are, and lets
// nobody put its cursor anywhere. So the editor is made to type one marker
// character, which it puts where the paste goes, in place of the selection;
// the text then goes in place of the marker. The cursor is moved to the end
// of the text while the editor holds only what comes up to there, and stays
// there when the rest is put back: setText keeps a cursor within the text.
void pasteIntoEditor(gui::IGUIEditBox& editor, const std::wstring& text)
{
    const wchar_t marker = markerFor(editor.getText());
    editor.OnEvent(keyEvent(KEY_KEY_V, true, false, false, marker));
    const std::wstring typed = editor.getText();
    const std::size_t at = typed.find(marker);
    if (at == std::wstring::npos)
        return;

    std::wstring edited = typed.substr(0, at);
    edited.append(text, 0, text.find(L'\0'));
    editor.setText(edited.c_str());
    // The view scrolls no further than it must to show the cursor: from the
    // top down to the text's end, so the lines above the cursor are the
    // pasted ones, not an empty screen below them.
    editor.OnEvent(keyEvent(KEY_HOME, true, false, true));
    editor.OnEvent(keyEvent(KEY_END, true, false, true));
    edited.append(typed, at + 1, std::wstring::npos);
    editor.setText(edited.c_str());
}
