#!/usr/bin/env bash
# One of the example scenes, pasted into the editor as a person would (F3,
# Ctrl+A, Ctrl+V) and run with F5, rebuilds the world: OBJCOUNT becomes the
# number of bodies the example's comment announces, the start scene's stack
# is gone, and the domino run then plays out until everything lies still.
source "$(dirname "$0")/support/session.bash"

example=$(realpath "$support/../../../examples/dominoes.lua")
[ -f "$example" ] || fail "no example at $example"
bodies=$(sed -n 's/.*Makes \([0-9][0-9]*\) bodies.*/\1/p' "$example" | head -n1)
[ -n "$bodies" ] || fail "the example's comment does not say how many bodies it makes"

# Nothing of the domino run rises above the horizon (not_sky).

editor_shows_example() { editor_shows_part_of "$example" "$1"; }

start_program
wait_for_panel start 81 30
before=$(not_sky "$last_shot")
[ "$before" -gt 500 ] || fail "the start scene shows no stack above the horizon"

set_clipboard "$example"

key F3
wait_for_editor shown "$support/builtin-script.lua"

paste_over_editor editor_shows_example || fail "the editor does not show the example after one Ctrl+V: $(read_editor "$last_shot" | head -3 | tr '\n' '|')"
note "one Ctrl+A, Ctrl+V put $(basename "$example") into the editor"

key F5
wait_for_panel rebuilt-with-editor "$bodies" 30
note "F5 ran it: OBJCOUNT reads $bodies, as its comment says"
key F3
deadline=$((SECONDS + 10))
while :; do
  shot rebuilt
  after=$(not_sky "$last_shot")
  [ "$after" -eq 0 ] && break
  [ $SECONDS -ge $deadline ] && fail "$after pixels above the horizon are not sky: the stack is still there"
  sleep 0.2
done
rebuilt="$work/rebuilt.png"
cp "$last_shot" "$rebuilt"
note "the start scene's stack is gone ($before pixels above the horizon, now none)"

# The ball rolls down the ramp and the dominoes fall one after another, for
# some seconds: the scene keeps changing until all of it lies still.
sleep 3
shot rolling
moving=$(pixels_differing "$rebuilt" "$last_shot" "$scene_area")
[ "$moving" -gt 50 ] || fail "three seconds after F5 the scene has not moved ($moving pixels changed)"
wait_until_still settled
fallen=$(pixels_differing "$rebuilt" "$last_shot" "$scene_area")
[ "$fallen" -gt 2000 ] || fail "the dominoes did not fall: only $fallen pixels differ from the freshly built scene"
wait_for_panel settled-panel "$bodies" 30
note "the run played out and came to rest: $fallen pixels differ from the freshly built scene, OBJCOUNT still $bodies"

key Escape
wait_exit 10
[ "$exit_status" -eq 0 ] || fail "exit code $exit_status"
