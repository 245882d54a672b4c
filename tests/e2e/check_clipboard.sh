#!/usr/bin/env bash
# The loop from the editor to the console: Ctrl+A, Ctrl+C in the shown editor,
# then `stackora-check --clipboard` checks exactly the editor's text, as if
# it had been saved to a file. The window holds the clipboard meanwhile and
# answers the checker itself.
source "$(dirname "$0")/support/session.bash"

builtin="$support/builtin-script.lua"
checker="$build/stackora-check"

start_program
wait_for_panel start 81 30
key F3
wait_for_editor shown "$builtin"

# copy_editor FILE: selects and copies the editor's text, which FILE holds.
copy_editor() {
  key ctrl+a
  key ctrl+c
  wait_for_clipboard "$1"
}

copy_editor "$builtin"
status=0
"$checker" --seconds 1 --clipboard >"$work/clipboard.txt" 2>"$work/clipboard-err.txt" || status=$?
[ "$status" -eq 0 ] || fail "the check of the copied built-in script exited $status: $(cat "$work/clipboard-err.txt")"
"$checker" --seconds 1 "$builtin" | sed "s|^$builtin|clipboard|" >"$work/file.txt"
cmp -s "$work/clipboard.txt" "$work/file.txt" ||
  fail "the clipboard's report differs from the file's: $(cat "$work/clipboard.txt") against $(cat "$work/file.txt")"
note "--clipboard checked the copied built-in script as its file: $(cat "$work/clipboard.txt")"

# A typo and a missing texture, typed into the editor: the checker names their lines.
key ctrl+a
typed='o = Stackora( IrrWindow) o:resetScene()
o:addSphere( 0, 5, 0, 1, 1, "./media/gone.png")
o:addcube( 0, 0, 0, 1, 1, 1, 0)'
printf '%s\n' "$typed" >"$work/typed.lua"
type_text "$typed"
wait_for_editor typed "$work/typed.lua"
copy_editor "$work/typed.lua"
status=0
"$checker" --clipboard >"$work/typed.txt" 2>&1 || status=$?
expected='clipboard:2: warning: body drawn untextured: Could not open file of texture: ./media/gone.png: No such file or directory
clipboard:3: attempt to call method '"'addcube'"' (a nil value)'
[ "$status" -eq 1 ] || fail "the check of the typed script exited $status"
[ "$(cat "$work/typed.txt")" = "$expected" ] || fail "the check of the typed script said: $(cat "$work/typed.txt")"
note "--clipboard named the typed script's lines: $(tr '\n' '|' <"$work/typed.txt")"

running || fail "stackora ended"
key Escape
wait_exit 10
[ "$exit_status" -eq 0 ] || fail "exit code $exit_status"
