#!/usr/bin/env bash
# A script that xclip put on the clipboard, pasted with one Ctrl+V over the
# selected editor text (F3, Ctrl+A, Ctrl+V), replaces it, and F5 rebuilds the
# scene from it: the stack of boxes is gone, a small floor with four balls is there.
source "$(dirname "$0")/support/session.bash"

scene="$support/paste-scene.lua"
editor_shows_scene() { read_editor "$1" "$scene" >/dev/null 2>&1; }

start_program
wait_for_panel start 81 30
before=$(not_sky "$last_shot")
[ "$before" -gt 500 ] || fail "the start scene shows no stack above the horizon"

set_clipboard "$scene"

key F3
wait_for_editor shown "$support/builtin-script.lua"

paste_over_editor editor_shows_scene || fail "one Ctrl+V did not put the clipboard's script into the editor: $(read_editor "$last_shot" | head -3 | tr '\n' '|')"
note "one Ctrl+A, Ctrl+V replaced the editor's text with the clipboard's (xclip)"

key F5
wait_for_panel rebuilt-with-editor 5 30
key F3
deadline=$((SECONDS + 10))
while :; do
  shot rebuilt
  after=$(not_sky "$last_shot")
  [ "$after" -eq 0 ] && break
  [ $SECONDS -ge $deadline ] && fail "$after pixels above the horizon are not sky: the stack is still there"
  sleep 0.2
done
colours=$(convert "$last_shot" -crop 400x200+200+300 +repage -format %k info:)
[ "$colours" -gt 1000 ] || fail "no textured floor in the middle of the rebuilt scene ($colours colours)"
note "F5 rebuilt the scene: OBJCOUNT 5, the stack gone ($before pixels above the horizon, now none), a floor of $colours colours"

key Escape
wait_exit 10
[ "$exit_status" -eq 0 ] || fail "exit code $exit_status"
