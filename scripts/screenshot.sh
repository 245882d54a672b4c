#!/usr/bin/env bash
# Takes the README's picture, docs/screenshot.png: the start scene once its
# bodies have come to rest, in a private X server (Xvfb, software OpenGL).
# Builds the program first when needed, in build/.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${STACKORA_E2E_SERVER:-}" ]; then
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
  cmake --build "$root/build" --target stackora screen_text -j "$(nproc)" || exit 1
fi
# Starts the private X server and runs this script again inside it.
source "$root/tests/e2e/support/session.bash" "$root/build/stackora" "$root/build"

start_program
wait_for_panel start 81 30
pointer_to_centre
wait_until_still start-scene
cp "$last_shot" "$root/docs/screenshot.png"
key Escape
wait_exit 10
[ "$exit_status" -eq 0 ] || fail "stackora ended with exit code $exit_status"
echo "docs/screenshot.png: $(identify -format '%wx%h' "$root/docs/screenshot.png"), panel: $(read_panel "$root/docs/screenshot.png" | tr '\n' ' ')"
