#!/usr/bin/env bash
# Takes the pictures of docs/examples.md: each scene in examples/, as it
# stands, pasted into the window's editor as a person pastes it (F3,
# Ctrl+A, Ctrl+V), run with F5 and taken a few seconds later, in a private
# X server (Xvfb, software OpenGL). Installs what is missing and builds the
# program first when needed, in build/. Names given take only those
# examples' pictures: `scripts/gallery.sh spiral cradle`.
# The names outlive the session's start, which runs this script again with
# arguments of its own.
export STACKORA_GALLERY_EXAMPLES="${STACKORA_GALLERY_EXAMPLES-$*}"
source "$(dirname "$0")/picture-session.bash"

seconds_after_run=4
gallery="$root/docs/examples"
mkdir -p "$gallery"

examples=()
for name in $STACKORA_GALLERY_EXAMPLES; do
  [ -f "$root/examples/$name.lua" ] || fail "there is no examples/$name.lua"
  examples+=("$root/examples/$name.lua")
done
[ ${#examples[@]} -gt 0 ] || examples=("$root"/examples/*.lua)

for example in "${examples[@]}"; do
  name=$(basename "$example" .lua)
  bodies=$(sed -n 's/.*Makes \([0-9][0-9]*\) bodies.*/\1/p' "$example" | head -n1)
  [ -n "$bodies" ] || fail "$name.lua does not say how many bodies it makes"

  start_program
  wait_for_panel "$name-start" 81 30
  pointer_to_centre
  set_clipboard "$example"
  key F3
  wait_for_editor "$name-editor" "$support/builtin-script.lua"
  key ctrl+a
  key ctrl+v
  key F5
  ran_at=$SECONDS
  wait_for_panel "$name-run" "$bodies" 30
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
