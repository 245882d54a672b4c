#!/usr/bin/env bash
# A scene too heavy to simulate in real time: 20,000 crates asked for, 16,384
# made, falling into one heap whose every substep costs far more than the
# 1/60 s it simulates. The world then runs in slow motion, and the window
# keeps answering: F3 shows the editor and Escape closes the window within
# a couple of seconds.
source "$(dirname "$0")/support/session.bash"

editor_area="800x500+0+100"

start_program
wait_for_panel start 81 30
key F3
wait_for_editor shown "$support/builtin-script.lua"
# The edit box's own fill, the colour most of the shown editor has.
fill=$(convert "$last_shot" -crop "$editor_area" +repage -format %c histogram:info:- | sort -rn | head -n1 | grep -o '#[0-9A-F]\{6\}')
filled_pixels() {
  convert "$1" -crop "$editor_area" +repage -fill black +opaque "$fill" -fill white -opaque "$fill" \
    -format "%[fx:int(mean*w*h+0.5)]" info:
}

cat >"$work/heap.lua" <<'LUA'
o = Stackora( IrrWindow) o:resetScene()
o:addCube( 0, 0, 0, 100, 1, 100, 0)
for l = 0, 49 do for i = 0, 19 do for j = 0, 19 do
o:addCube( i * 1.1 - 10.45, 1.1 + l * 1.1, j * 1.1 - 10.45, 1, 1, 1, 1)
end end end
LUA
key ctrl+a
type_text "$(cat "$work/heap.lua")"
wait_for_editor typed "$work/heap.lua"
key F5
key F3
deadline=$((SECONDS + 60))
while :; do
  shot filled
  [ "$(filled_pixels "$last_shot")" -lt 1000 ] && panel_shows "$(read_panel "$last_shot")" 16384 30 && break
  [ $SECONDS -ge $deadline ] && fail "no hidden editor and OBJCOUNT 16384 within 60 s of F5"
  sleep 0.5
done
note "the script made 16384 bodies"

# Let the heap form: the crates land on each other and every substep grows dear.
sleep 20
running || fail "stackora ended while the heap formed"

pressed=$(now)
key F3
while :; do
  shot editor-over-heap
  [ "$(filled_pixels "$last_shot")" -gt 200000 ] && break
  [ "$(since "$pressed")" -gt 30000 ] && fail "F3 did not show the editor within 30 s"
done
shown=$(since "$pressed")
note "F3 showed the editor over the heap after $(seconds "$shown") s"

# Escape closes the window at once; the process then takes the world apart,
# all its bodies in one pass as a reset does.
pressed=$(now)
key Escape
while xwininfo -id "$wid" >/dev/null 2>&1; do
  [ "$(since "$pressed")" -gt 30000 ] && fail "Escape did not close the window within 30 s"
  sleep 0.05
done
closed=$(since "$pressed")
wait_exit 60
[ "$exit_status" -eq 0 ] || fail "exit code $exit_status"
note "Escape closed the window after $(seconds "$closed") s; the program ended after $(seconds "$(since "$pressed")") s"

# About 2 s is the aim; the bound leaves room for a machine busy with other tests.
[ "$shown" -lt 5000 ] && [ "$closed" -lt 5000 ] ||
  fail "the heavy heap answered too slowly: F3 $(seconds "$shown") s, Escape $(seconds "$closed") s"
