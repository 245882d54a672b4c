#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "core/Limits.h"

// The editor's undo and redo, without a window. It is told the editor's
// text after every change and keeps what each change replaced: the text
// before and after it apart from their common start and end. The editor
// tells nobody where its cursor is, so a change's place is where the two
// texts part; within a run of equal characters that may lie a little off
// the key's place, with the same text.
class EditorHistory
{
public:
    enum class Change
    {
        typed, // a key: typed characters in a row, and deletions in a row, are one step
        whole  // a paste, a cut, an indent: a step of its own
    };
    // What the editor is to show after an undo or a redo.
    struct Edit
    {
        std::wstring text;
        std::size_t cursor; // after the text the step put back
    };

    explicit EditorHistory(std::size_t maxChars = maxEditorHistoryChars,
                           std::size_t maxSteps = maxEditorHistorySteps)
        : maxChars(maxChars), maxSteps(maxSteps)
    {
    }

    // The editor's text before a key reaches it. When something other than
    // a key changed it since (a script set it), the steps no longer fit it
    // and are forgotten.
    void sync(std::wstring_view text);
    // The editor's text after a key or a paste.
    void changed(std::wstring_view text, Change change);

    std::optional<Edit> undo();
    std::optional<Edit> redo();

    std::size_t undoSteps() const { return undone.size(); }
    std::size_t redoSteps() const { return redone.size(); }
    // The characters the steps hold, undo and redo alike.
    std::size_t heldChars() const { return held; }

private:
    // One change: `text` is what lies at `at` on the side the step leads
    // to, `length` the length of what lies there now.
    struct Step
    {
        std::size_t at;
        std::wstring text;
        std::size_t length;
        bool typed;
    };

    bool merge(std::size_t at, std::wstring_view removed, std::size_t inserted, Change change);
    void forget();
    void bound();
    std::optional<Edit> apply(std::deque<Step>& from, std::deque<Step>& to);

    std::size_t maxChars, maxSteps;
    std::wstring known; // the editor's text as the history last saw it
    bool knows = false;
    std::deque<Step> undone; // back: the next to undo
    std::deque<Step> redone; // back: the next to redo
    std::size_t held = 0;
};
