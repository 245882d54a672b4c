#!/usr/bin/env bash
# One long line (as a minified file or a copied web page holds) holds the
# window no longer than a normal script does. A line as long as the editor
# takes, 16,384 characters with no space in it (the editor's costliest kind),
# pastes whole within a moment, and typing after it keeps up; a line of
# 200,000 characters is refused: the editor keeps its text, the console
# says why, and typing goes on at once.
source "$(dirname "$0")/support/session.bash"

# long_script FILE LENGTH: a script whose second line is a comment of LENGTH characters.
long_script() {
  {
    echo "o = Stackora( IrrWindow)"
    printf -- '--'
    head -c $(($2 - 2)) /dev/zero | tr '\0' x
    echo
    echo "o:resetScene()"
  } >"$1"
}
under="$work/under.lua"
over="$work/over.lua"
long_script "$under" 16384
long_script "$over" 200000

# shows_within NAME FILE SECONDS: polls until the editor shows exactly the
# file's lines (cut where the window cuts them); the seconds it took are in
# $took, false after SECONDS.
took=""
shows_within() {
  local started
  started=$(now)
  while :; do
    shot "$1"
    if read_editor "$last_shot" "$2" >/dev/null 2>"$work/editor-diff.txt"; then
      took=$(seconds "$(since "$started")")
      return 0
    fi
    [ "$(since "$started")" -ge $(($3 * 1000)) ] && return 1
    sleep 0.1
  done
}

start_program
wait_for_panel start 81 30
key F3
wait_for_editor shown "$support/builtin-script.lua"

set_clipboard "$under"
key ctrl+a ctrl+v
shows_within pasted-under "$under" 10 ||
  fail "10 s after Ctrl+V the editor does not show the line of 16,384 characters: $(cat "$work/editor-diff.txt")"
note "a line of 16,384 characters pasted whole; the editor showed it after $took s"

# type_and_see NAME TEXT: types the text at the editor's cursor, at its end,
# and polls until the editor shows it there (15 s at most: the typing of a
# few dozen keys after a line the editor lays out slowly, a second a key or
# more, takes far longer; the slack is for a busy machine, whose screenshots
# can fall on the blinking cursor several times running).
typed="$work/typed.lua"
cp "$under" "$typed"
type_and_see() {
  printf '%s' "$2" >>"$typed"
  type_text "$2"
  shows_within "$1" "$typed" 15 ||
    fail "15 s after typing ${#2} characters the editor does not show its text and them: $(cat "$work/editor-diff.txt")"
}
type_and_see typed-under "typed = 'after the paste, as fast as xdotool types'"
note "50 characters typed after it were all shown $took s after the last key"

set_clipboard "$over"
# Ctrl+End drops the selection a refused paste leaves: the typing goes at the end.
key ctrl+a ctrl+v ctrl+End
type_and_see typed-over " .. ' and after the refused one'"
note "a line of 200,000 characters was refused; the editor kept its text, and 32 characters typed after it were shown $took s after the last key"

running || fail "stackora ended: $(program_stderr)"
key Escape
wait_exit 10
[ "$exit_status" -eq 0 ] || fail "exit code $exit_status"
# The console is a file here, written out when the program ends.
refusal="Could not paste: it would make a line of 200000 characters; the editor takes lines of up to 16384"
[ "$(grep -cF "Could not paste" "$work/stdout")" -eq 1 ] && grep -qF "$refusal" "$work/stdout" ||
  fail "the console does not say once \"$refusal\": $(grep -F "paste" "$work/stdout")"
note "the console said once: $refusal"
