#include "input/EditorCursor.h"

#include <cwchar>

#include "input/KeyEvent.h"

using namespace irr;

namespace {

void press(gui::IGUIEditBox& editor, EKEY_CODE key, bool control = false, bool shift = false)
{
    editor.OnEvent(keyEvent(key, true, shift, control));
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

} // namespace

// The cursor is put at the end of the text's first `cursor` characters, and
// setText keeps a cursor that lies within the text.
void setEditorText(gui::IGUIEditBox& editor, const std::wstring& text, std::size_t cursor)
{
    LayoutPaused paused(editor);
    editor.setText(text.substr(0, cursor).c_str());
    press(editor, KEY_END, true);
    editor.setText(text.c_str());
}

// The view scrolls no further than it must to show the cursor, so it starts
// from the top; a step right (and back) makes it scroll to the cursor.
void showEditorText(gui::IGUIEditBox& editor, const std::wstring& text, std::size_t cursor)
{
    press(editor, KEY_HOME, true);
    setEditorText(editor, text, cursor);
    press(editor, KEY_RIGHT);
    if (cursor < text.size())
        press(editor, KEY_LEFT);
}

// As setEditorText, and a Shift+Ctrl+End while the editor holds the text up
// to `to` selects from the cursor there; setText keeps that selection too.
void selectEditorText(gui::IGUIEditBox& editor, const std::wstring& text, std::size_t from, std::size_t to)
{
    LayoutPaused paused(editor);
    editor.setText(text.substr(0, from).c_str());
    press(editor, KEY_END, true);
    editor.setText(text.substr(0, to).c_str());
    press(editor, KEY_END, true, true);
    editor.setText(text.c_str());
}

wchar_t markerFor(const wchar_t* text)
{
    wchar_t marker = 0x110000;
    while (std::wcschr(text, marker))
        ++marker;
    return marker;
}
