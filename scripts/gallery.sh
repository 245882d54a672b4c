#!/usr/bin/env bash
# Takes the pictures of docs/examples.md: each scene in examples/, as it
# stands, pasted into the window's editor as a person pastes it (F3,
# Ctrl+A, Ctrl+V), run with F5 and taken a few seconds later, in a private
# X server (Xvfb, software OpenGL). Builds the program first when needed,
# in build/.
source "$(dirname "$0")/picture-session.bash"

seconds_after_run=4
gallery="$root/docs/examples"
mkdir -p "$gallery"

# paste_and_run NAME BODIES: Ctrl+A, Ctrl+V and F5 in the shown editor until
# the panel counts the example's bodies; the first paste after another
# program took the clipboard may bring nothing, and a person pastes again.
# The time of the F5 that built the scene goes to $ran_at.
ran_at=""
paste_and_run() {
  local attempt deadline
  for attempt in 1 2 3 4; do
    key ctrl+a
    key ctrl+v
    key F5
    ran_at=$SECONDS
    deadline=$((SECONDS + 8))
    while [ $SECONDS -lt $deadline ]; do
      shot "$1-run"
      panel_shows "$(read_panel "$last_shot")" "$2" 30 && return 0
      sleep 0.2
    done
  done
  return 1
}

for example in "$root"/examples/*.lua; do
  name=$(basename "$example" .lua)
  bodies=$(sed -n 's/.*Makes \([0-9][0-9]*\) bodies.*/\1/p' "$example" | head -n1)
  [ -n "$bodies" ] || fail "$name.lua does not say how many bodies it makes"

  start_program
  wait_for_panel "$name-start" 81 30
  pointer_to_centre
  set_clipboard "$example"
  key F3
  wait_for_editor "$name-editor" "$support/builtin-script.lua"
  paste_and_run "$name" "$bodies" || fail "pasting $name.lua and pressing F5 does not make its $bodies bodies"
  key F3
  wait_left=$((ran_at + seconds_after_run - SECONDS))
  [ "$wait_left" -gt 0 ] && sleep "$wait_left"
  shot "$name"
  panel_shows "$(read_panel "$last_shot")" "$bodies" 30 || fail "the picture of $name.lua does not show OBJCOUNT: $bodies"
  convert "$last_shot" -quality 90 "$gallery/$name.jpg"
  key Escape
  wait_exit 10
  [ "$exit_status" -eq 0 ] || fail "stackora ended with exit code $exit_status"
  echo "docs/examples/$name.jpg: $bodies bodies, $seconds_after_run s after F5"
done
