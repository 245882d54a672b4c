#include "input/EditorSelection.h"

#include "input/EditorCursor.h"
#include "input/KeyEvent.h"

using namespace irr;

namespace {

// The edit box tells nobody what is selected. A marker typed takes the
// selection's place: where it lands and how much shorter the text grew
// tell the selection exactly, and the text and selection are then put back.
std::optional<std::wstring> takeSelection(gui::IGUIEditBox& editor, bool cut)
{
    const std::wstring before = editor.getText();
    const wchar_t marker = markerFor(before.c_str());
    editor.OnEvent(keyEvent(KEY_KEY_V, true, false, false, marker));
    std::wstring typed = editor.getText();
    const std::size_t at = typed.find(marker);
    if (at == std::wstring::npos)
        return std::nullopt;
    const std::size_t length = before.size() + 1 - typed.size();
    if (length == 0) {
        setEditorText(editor, before, at);
        return std::nullopt;
    }
    if (cut) {
        typed.erase(at, 1);
        setEditorText(editor, typed, at);
    } else {
        selectEditorText(editor, before, at, at + length);
    }
    return before.substr(at, length);
}

} // namespace

std::optional<std::wstring> copyEditorSelection(gui::IGUIEditBox& editor) { return takeSelection(editor, false); }

std::optional<std::wstring> cutEditorSelection(gui::IGUIEditBox& editor) { return takeSelection(editor, true); }
