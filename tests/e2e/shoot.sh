#!/usr/bin/env bash
# A left click fires a ball from the camera into the middle of the view and
# OBJCOUNT goes from 81 to 82; the mouse wheel changes SHOOTSTR step by step,
# through zero and below.
source "$(dirname "$0")/support/session.bash"

start_program
wait_for_panel start 81 30
pointer_to_centre

wait_until_still settled
settled="$work/settled.png"
cp "$last_shot" "$settled"

click 1
# The ball flies from the camera toward the point it looks at: what changes is
# a round patch near the middle of the view, not the whole scene.
seen=""
deadline=$((SECONDS + 3))
attempt=0
while [ $SECONDS -lt $deadline ]; do
  attempt=$((attempt + 1))
  shot "ball-$attempt"
  box=$(convert "$settled" "$last_shot" -crop "$scene_area" +repage -compose difference -composite \
    -colorspace gray -threshold 0 -format %@ info:)
  if [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]; then
    width=${BASH_REMATCH[1]} height=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]}
    middle=$((x + width / 2))
    if [ "$width" -ge 6 ] && [ "$width" -le 400 ] && [ "$height" -le 400 ] &&
      [ $((height * 3)) -ge $((width * 2)) ] && [ $((width * 3)) -ge $((height * 2)) ] &&
      [ "$middle" -ge 360 ] && [ "$middle" -le 440 ]; then
      seen=$box
      break
    fi
  fi
done
[ -n "$seen" ] || fail "no ball seen in the middle of the view after the click (last change: $box)"
note "the click fired a ball: the view changed only in $seen (below the panel), centred at x $middle"

wait_for_panel fired 82 30
note "OBJCOUNT went from 81 to 82"

click --repeat 5 --delay 40 4
wait_for_panel wheel-up 82 35
click --repeat 35 --delay 20 5
wait_for_panel wheel-to-zero 82 0
click --repeat 4 --delay 40 5
wait_for_panel wheel-below-zero 82 -4
note "the wheel moved SHOOTSTR to 35, 0 and -4"

click 1
wait_for_panel fired-backwards 83 -4
note "a ball fired at strength -4 counts too: OBJCOUNT 83"

key Escape
wait_exit 10
[ "$exit_status" -eq 0 ] || fail "exit code $exit_status"
