#!/usr/bin/env bash
# Takes the README's picture, docs/screenshot.png: the start scene once its
# bodies have come to rest, the view raised a little so that the whole stack
# and the ball on it show, in a private X server (Xvfb, software OpenGL).
# Installs what is missing and builds the program first when needed, in build/.
source "$(dirname "$0")/picture-session.bash"

start_program
wait_for_panel start 81 30
pointer_to_centre
wait_until_still start-scene
# The mouse raises the view: 180 pixels up from the centre, which the camera
# then takes back to the centre.
xdotool mousemove --window "$wid" 400 120 2>/dev/null
sleep 0.5
wait_until_still start-scene
cp "$last_shot" "$root/docs/screenshot.png"
key Escape
wait_exit 10
[ "$exit_status" -eq 0 ] || fail "stackora ended with exit code $exit_status"
echo "docs/screenshot.png: $(identify -format '%wx%h' "$root/docs/screenshot.png"), panel: $(read_panel "$root/docs/screenshot.png" | tr '\n' ' ')"
