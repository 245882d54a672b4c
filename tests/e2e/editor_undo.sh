#!/usr/bin/env bash
# The editor's undo and redo, with real keys. Ctrl+A and a key wipe the
# script; Ctrl+Z brings it back, with the cursor after it, and Ctrl+Y and
# Ctrl+Shift+Z make the change again. A paste and a cut are undone as one
# step each. Tab puts two spaces at the cursor, one step too, and its undo
# leaves the cursor where the spaces were. The keys do nothing while the
# editor is hidden.
source "$(dirname "$0")/support/session.bash"

builtin="$support/builtin-script.lua"
scene="$support/paste-scene.lua"
# expect NAME TEXT: the editor's text, as a file to compare with.
expect() { printf '%s' "$2" >"$work/$1.lua"; }

start_program
wait_for_panel start 81 30
key F3
wait_for_editor shown "$builtin"

key ctrl+a
type_text "x = 1"
expect wiped "x = 1"
wait_for_editor wiped "$work/wiped.lua"
key ctrl+z
wait_for_editor undone "$builtin"
note "Ctrl+A and typing wiped the script; one Ctrl+Z brought it back whole"

key ctrl+y
wait_for_editor redone "$work/wiped.lua"
key ctrl+z
wait_for_editor undone-again "$builtin"
key ctrl+shift+z
wait_for_editor redone-shift "$work/wiped.lua"
note "Ctrl+Y and Ctrl+Shift+Z made the change again"

key ctrl+z
wait_for_editor undone-third "$builtin"
type_text "Y"
{ cat "$builtin"; printf 'Y'; } >"$work/after-end.lua"
wait_for_editor typed-at-end "$work/after-end.lua"
note "after the undo the cursor stood after the restored script: a key typed went at its end"

key ctrl+Home Tab
{ printf '  '; cat "$work/after-end.lua"; } >"$work/indented.lua"
wait_for_editor indented "$work/indented.lua"
key ctrl+z
wait_for_editor unindented "$work/after-end.lua"
type_text "Z"
{ printf 'Z'; cat "$work/after-end.lua"; } >"$work/at-start.lua"
wait_for_editor typed-at-start "$work/at-start.lua"
note "Tab put two spaces at the cursor; its undo took them away and left the cursor where they were"

set_clipboard "$scene"
key ctrl+a ctrl+v
wait_for_editor pasted "$scene"
key ctrl+z
wait_for_editor paste-undone "$work/at-start.lua"
note "a paste over all of the text was undone in one step"

key ctrl+a ctrl+x
expect empty ""
wait_for_editor cut "$work/empty.lua"
key ctrl+z
wait_for_editor cut-undone "$work/at-start.lua"
note "a cut of all the text was undone in one step"

key F3
key ctrl+z ctrl+z ctrl+z
key F3
wait_for_editor hidden-kept "$work/at-start.lua"
note "Ctrl+Z while the editor was hidden did nothing"

running || fail "stackora ended: $(program_stderr)"
key Escape
wait_exit 10
[ "$exit_status" -eq 0 ] || fail "exit code $exit_status"
