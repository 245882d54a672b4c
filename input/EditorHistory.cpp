/*
 * Finds each change by comparing the new text with the last one seen, and keeps it as a reversible
 * step. sync belongs before a key reaches the editor and changed after it, as both compare with
 * the same remembered text. undo and redo move a step from one deque to the other; the editor must
 * then show the returned text, or the next sync forgets the steps.
 */
#include "input/EditorHistory.h"

#include <algorithm>

namespace {

bool isLineBreak(wchar_t c) { return c == L'\n' || c == L'\r'; }

} // namespace

void EditorHistory::forget()
{
    undone.clear();
    redone.clear();
    held = 0;
}

void EditorHistory::sync(std::wstring_view text)
{
    if (knows && text == known)
        return;
    forget();
    known.assign(text);
    knows = true;
}

// Typing in a row is one step, and so is deleting in a row (Backspace or
// Delete); a line break begins a new one.
bool EditorHistory::merge(std::size_t at, std::wstring_view removed, std::size_t inserted, Change change)
{
    if (change != Change::typed || undone.empty() || !undone.back().typed)
        return false;
    Step& last = undone.back();
    // known already holds the new text here, so known[at] is the typed character. After one typed
    // at 5, the next at 6 only raises length to 2.
    if (removed.empty() && inserted == 1 && last.length > 0 && at == last.at + last.length
        && !isLineBreak(known[at])) {
        ++last.length;
        return true;
    }
    // Backspacing c and then b out of abc removes at 2, then at 1: the step ends at 1 with text
    // bc.
    if (inserted == 0 && removed.size() == 1 && last.length == 0) {
        if (at + 1 == last.at) { // Backspace
            last.at = at;
            last.text.insert(last.text.begin(), removed[0]);
            return true;
        }
        if (at == last.at) { // Delete
            last.text.push_back(removed[0]);
            return true;
        }
    }
    return false;
}

void EditorHistory::changed(std::wstring_view text, Change change)
{
    if (!knows) {
        sync(text);
        return;
    }
    if (text == known)
        return;
    const std::size_t shorter = std::min(known.size(), text.size());
    std::size_t prefix = 0;
    while (prefix < shorter && known[prefix] == text[prefix])
        ++prefix;
    std::size_t suffix = 0;
    // The bound keeps the suffix from overlapping the prefix: aa changed to aaa gives prefix 2,
    // suffix 0 and one character inserted at 2.
    while (suffix < shorter - prefix && known[known.size() - 1 - suffix] == text[text.size() - 1 - suffix])
        ++suffix;
    const std::wstring removed = known.substr(prefix, known.size() - prefix - suffix);
    const std::size_t inserted = text.size() - prefix - suffix;
    known.assign(text);

    // held counts the text of both deques, so it must drop before the redo steps go.
    for (const Step& step : redone)
        held -= step.text.size();
    redone.clear();
    if (merge(prefix, removed, inserted, change)) {
        held += removed.size();
    } else if (removed.size() > maxChars) {
        // Too large to keep: the steps before it no longer fit the text either.
        forget();
        return;
    } else {
        held += removed.size();
        undone.push_back(Step{prefix, removed, inserted, change == Change::typed});
    }
    bound();
}

// Lets go of the oldest steps first, then of the furthest redo.
void EditorHistory::bound()
{
    while (!undone.empty() && (held > maxChars || undone.size() + redone.size() > maxSteps)) {
        held -= undone.front().text.size();
        undone.pop_front();
    }
    while (!redone.empty() && (held > maxChars || redone.size() > maxSteps)) {
        held -= redone.front().text.size();
        redone.pop_front();
    }
}

std::optional<EditorHistory::Edit> EditorHistory::apply(std::deque<Step>& from, std::deque<Step>& to)
{
    if (from.empty())
        return std::nullopt;
    Step step = std::move(from.back());
    from.pop_back();
    std::wstring there = known.substr(step.at, step.length);
    known.replace(step.at, step.length, step.text);
    held += there.size();
    held -= step.text.size();
    Edit edit{known, step.at + step.text.size()};
    // The reverse step swaps the two texts: undoing ab typed over x at 3 puts x back, sets the
    // cursor to 4 and pushes ab with length 1. Not being marked typed, it takes in no later
    // typing.
    to.push_back(Step{step.at, std::move(there), step.text.size(), false});
    bound();
    return edit;
}

std::optional<EditorHistory::Edit> EditorHistory::undo() { return apply(undone, redone); }

std::optional<EditorHistory::Edit> EditorHistory::redo() { return apply(redone, undone); }
