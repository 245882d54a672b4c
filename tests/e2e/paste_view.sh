#!/usr/bin/env bash
# After a paste the editor shows pasted text: a long example pasted over a
# short one, then a short one over the long one (Ctrl+A, Ctrl+V each), and
# the editor shows the lines of what was pasted, not an empty screen below
# them.
source "$(dirname "$0")/support/session.bash"

examples=$(realpath "$support/../../../examples")
start_program
wait_for_panel start 81 30
key F3
wait_for_editor shown "$support/builtin-script.lua"

for name in rain pyramid tower; do
  example="$examples/$name.lua"
  shows_example() { editor_shows_part_of "$example" "$1"; }
  set_clipboard "$example"
  paste_over_editor shows_example ||
    fail "after pasting $name.lua the editor shows: $(read_editor "$last_shot" | head -5 | tr '\n' '|')"
  note "after pasting $name.lua the editor shows its lines"
done

key Escape
wait_exit 10
[ "$exit_status" -eq 0 ] || fail "exit code $exit_status"
