// The editor's undo and redo: what each step puts back, and where the
// cursor goes, from the texts the editor shows after each key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/EditorHistory.h"

namespace {

using Change = EditorHistory::Change;

// One thing done to the editor: a key after which it shows `text`; its text
// set by something other than a key; or an undo or redo that must give
// `text` with the cursor at `cursor`, or nothing.
struct Act
{
    enum Kind { key, set, undo, redo, noUndo, noRedo } kind;
    std::wstring text;
    Change change = Change::typed;
    std::size_t cursor = 0;
};
Act typed(std::wstring text) { return {Act::key, std::move(text), Change::typed}; }
Act whole(std::wstring text) { return {Act::key, std::move(text), Change::whole}; }
Act set(std::wstring text) { return {Act::set, std::move(text)}; }
Act undo(std::wstring text, std::size_t cursor) { return {Act::undo, std::move(text), Change::typed, cursor}; }
Act redo(std::wstring text, std::size_t cursor) { return {Act::redo, std::move(text), Change::typed, cursor}; }
const Act noUndo{Act::noUndo, L""}, noRedo{Act::noRedo, L""};

void play(EditorHistory& history, const std::wstring& start, const std::vector<Act>& acts)
{
    history.sync(start);
    for (std::size_t i = 0; i < acts.size(); ++i) {
        SCOPED_TRACE("act " + std::to_string(i));
        const Act& act = acts[i];
        switch (act.kind) {
        case Act::key:
            history.changed(act.text, act.change);
            break;
        case Act::set:
            history.sync(act.text);
            break;
        case Act::undo:
        case Act::redo: {
            const auto edit = act.kind == Act::undo ? history.undo() : history.redo();
            ASSERT_TRUE(edit);
            EXPECT_EQ(edit->text, act.text);
            EXPECT_EQ(edit->cursor, act.cursor);
            break;
        }
        case Act::noUndo:
            EXPECT_FALSE(history.undo());
            break;
        case Act::noRedo:
            EXPECT_FALSE(history.redo());
            break;
        }
    }
}

TEST(EditorHistory, UndoesAndRedoesEachStepWithTheCursorWhereTheChangeWas)
{
    struct Case
    {
        const char* name;
        std::wstring start;
        std::vector<Act> acts;
    } const cases[] = {
        {"NothingToUndo", L"abc", {noUndo, noRedo}},
        {"AWordTypedIsOneStep",
         L"o = 1",
         {typed(L"xo = 1"), typed(L"xyo = 1"), typed(L"xyzo = 1"), undo(L"o = 1", 0), noUndo,
          redo(L"xyzo = 1", 3), noRedo, undo(L"o = 1", 0)}},
        {"ALineBreakBeginsAStep",
         L"",
         {typed(L"a"), typed(L"ab"), typed(L"ab\n"), typed(L"ab\nc"), undo(L"ab", 2), undo(L"", 0)}},
        // Ctrl+A and a key: the whole script comes back.
        {"TypingOverASelection",
         L"line 1\nline 2",
         {typed(L"x"), typed(L"xy"), undo(L"line 1\nline 2", 13), redo(L"xy", 2)}},
        {"BackspacesInARow",
         L"abcdef",
         {typed(L"abcde"), typed(L"abcd"), typed(L"abc"), undo(L"abcdef", 6), redo(L"abc", 3)}},
        {"DeletesInARow", L"abcdef", {typed(L"bcdef"), typed(L"cdef"), undo(L"abcdef", 2)}},
        {"TypingThenDeletingAreTwoSteps", L"ab", {typed(L"abc"), typed(L"ab"), undo(L"abc", 3), undo(L"ab", 2)}},
        {"TypingElsewhereBeginsAStep", L"ab", {typed(L"xab"), typed(L"xaby"), undo(L"xab", 3), undo(L"ab", 0)}},
        {"APasteIsAStepOfItsOwn",
         L"o = 1",
         {typed(L"o = 12"), whole(L"o = 12345"), typed(L"o = 123456"), undo(L"o = 12345", 9),
          undo(L"o = 12", 6), undo(L"o = 1", 5)}},
        {"ACutIsAStep", L"one two", {whole(L"one "), undo(L"one two", 7), redo(L"one ", 4)}},
        {"UndoThenANewChangeLosesTheRedo",
         L"a",
         {whole(L"ab"), whole(L"abc"), undo(L"ab", 2), typed(L"abX"), noRedo, undo(L"ab", 2), undo(L"a", 1)}},
        {"AKeyThatChangesNothingIsNoStep", L"ab", {typed(L"abc"), typed(L"abc"), undo(L"ab", 2), noUndo}},
        // A script set the text (not a key): the steps no longer fit it.
        {"TextSetFromElsewhereForgetsTheSteps", L"a", {typed(L"ab"), set(L"new"), noUndo, typed(L"newer"), undo(L"new", 3)}},
        {"SetToTheSameTextKeepsThem", L"a", {typed(L"ab"), set(L"ab"), undo(L"a", 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorHistory history;
        play(history, c.start, c.acts);
    }
}

// Memory stays bounded: the oldest steps go first, past the characters or
// the steps the history keeps; a change larger than all it may hold cannot
// be undone, nor can anything before it.
TEST(EditorHistory, LetsGoOfTheOldestStepsPastItsBounds)
{
    {
        SCOPED_TRACE("characters");
        EditorHistory history(10, 100);
        history.sync(L"");
        history.changed(L"0123", Change::whole);
        history.changed(L"", Change::whole); // holds 4
        history.changed(L"abcdef", Change::whole);
        history.changed(L"", Change::whole); // holds 4 + 6
        history.changed(L"xy", Change::whole);
        history.changed(L"", Change::whole); // 12: the first paste's cut goes
        EXPECT_LE(history.heldChars(), 10u);
        EXPECT_EQ(history.undoSteps(), 4u);
        for (const wchar_t* text : {L"xy", L"", L"abcdef", L""})
            EXPECT_EQ(history.undo()->text, text);
        EXPECT_FALSE(history.undo());
        // Undone, the steps hold what they put back: the furthest redo goes.
        EXPECT_LE(history.heldChars(), 10u);
    }
    {
        SCOPED_TRACE("one change beyond the bound");
        EditorHistory history(10, 100);
        history.sync(L"ab");
        history.changed(L"abc", Change::typed);
        history.changed(L"0123456789", Change::whole);
        history.changed(L"", Change::whole); // takes away 10: kept
        EXPECT_EQ(history.undoSteps(), 1u);
        history.changed(L"0123456789X", Change::whole);
        history.changed(L"", Change::whole); // takes away 11: nothing can be undone
        EXPECT_EQ(history.undoSteps(), 0u);
        EXPECT_EQ(history.heldChars(), 0u);
        history.changed(L"z", Change::typed);
        EXPECT_EQ(history.undo()->text, L"");
    }
    {
        SCOPED_TRACE("steps");
        EditorHistory history(1000, 3);
        history.sync(L"");
        for (const wchar_t* text : {L"a", L"ab", L"abc", L"abcd", L"abcde"})
            history.changed(text, Change::whole);
        EXPECT_EQ(history.undoSteps(), 3u);
        for (const wchar_t* text : {L"abcd", L"abc", L"ab"})
            EXPECT_EQ(history.undo()->text, text);
        EXPECT_FALSE(history.undo());
    }
}

} // namespace
