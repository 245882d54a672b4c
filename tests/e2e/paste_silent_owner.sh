#!/usr/bin/env bash
# A program that holds the clipboard but has stopped answering (it hangs)
# costs one wait, however often Ctrl+V is pressed: after ten presses in a
# row, as a key held down repeats them, the window answers again after one
# wait of 3 s, not ten, and the console says once why nothing came. Once
# the program takes the clipboard anew (it woke up, and a person copied in
# it again), the next Ctrl+V asks it again and pastes.
source "$(dirname "$0")/support/session.bash"

scene="$support/paste-scene.lua"
editor_shows_scene() { read_editor "$1" "$scene" >/dev/null 2>&1; }
# The colour of a point of the editor's background, below its text.
probe() { convert "$last_shot" -format '%[pixel:p{400,550}]' info:; }

start_program
wait_for_panel start 81 30
key F3
wait_for_editor shown "$support/builtin-script.lua"
editor_colour=$(probe)

/usr/bin/python3 "$support/clipboard_owner.py" --silent "$scene" >"$work/owner-window" 2>"$work/owner-stderr" &
owner_pid=$!
helper_pids+=($owner_pid)
deadline=$((SECONDS + 10))
until [ -s "$work/owner-window" ] && [ "$(clipboard_owner)" = "$(head -n1 "$work/owner-window")" ]; do
  [ $SECONDS -ge $deadline ] && fail "the silent owner does not take the clipboard: $(cat "$work/owner-stderr")"
  sleep 0.1
done
owner_window=$(head -n1 "$work/owner-window")

# F3 after the presses hides the editor once the window has gone through them.
started=$(now)
key ctrl+a
xdotool key --window "$wid" --repeat 10 --delay 0 ctrl+v 2>/dev/null
key F3
while :; do
  shot presses
  [ "$(probe)" != "$editor_colour" ] && break
  [ "$(since "$started")" -ge 20000 ] && fail "20 s after ten Ctrl+V the window has not yet hidden the editor"
  sleep 0.1
done
held=$(since "$started")
[ "$held" -lt 7000 ] || fail "ten Ctrl+V held the window for $(seconds "$held") s, more than one wait of 3 s"
note "ten Ctrl+V with an owner that never answers held the window for $(seconds "$held") s"

key F3
wait_for_editor kept "$support/builtin-script.lua"
note "the editor kept its text"

kill -USR1 "$owner_pid"
wait_for_clipboard "$scene"
[ "$(clipboard_owner)" = "$owner_window" ] || fail "the woken owner does not hold the clipboard"
paste_over_editor editor_shows_scene ||
  fail "once the owner took the clipboard anew, Ctrl+V did not paste its text: $(read_editor "$last_shot" | head -3 | tr '\n' '|')"
note "once the same window took the clipboard anew, one Ctrl+V pasted its text"

running || fail "stackora ended: $(program_stderr)"
key Escape
wait_exit 10
[ "$exit_status" -eq 0 ] || fail "exit code $exit_status"
# The console is a file here, written out when the program ends.
said=$(grep -c "Could not paste: the program that holds the clipboard did not answer within 3 s" "$work/stdout")
[ "$said" -eq 1 ] || fail "the console told $said times that the owner did not answer: $(grep -F paste "$work/stdout")"
note "the console said once that the owner did not answer"
