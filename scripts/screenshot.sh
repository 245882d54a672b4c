#!/usr/bin/env bash
# Takes the README's picture, docs/screenshot.png: the start scene once its
# bodies have come to rest, in a private X server (Xvfb, software OpenGL).
# Builds the program first when needed, in build/.
source "$(dirname "$0")/picture-session.bash"

start_program
wait_for_panel start 81 30
pointer_to_centre
wait_until_still start-scene
cp "$last_shot" "$root/docs/screenshot.png"
key Escape
wait_exit 10
[ "$exit_status" -eq 0 ] || fail "stackora ended with exit code $exit_status"
echo "docs/screenshot.png: $(identify -format '%wx%h' "$root/docs/screenshot.png"), panel: $(read_panel "$root/docs/screenshot.png" | tr '\n' ' ')"
