#!/usr/bin/env bash
# The program opens one captioned 800x600 window whose first frames show the
# textured start scene under the status panel: 81 bodies, shot strength 30.
source "$(dirname "$0")/support/session.bash"

start_program
note "window $wid is captioned \"$(xdotool getwindowname "$wid")\""

size=$(xwininfo -id "$wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[ "$size" = 800x600 ] || fail "the window is $size, not 800x600"

wait_for_panel first-frames 81 30
start=$last_shot
[ "$(identify -format %wx%h "$start")" = 800x600 ] || fail "the screenshot is not 800x600"
note "the panel reads: $(read_panel "$start" | tr '\n' '|')"

# Textures make thousands of colours; untextured nodes would be flat white.
scene="800x530+0+70"
colours=$(convert "$start" -crop "$scene" +repage -format %k info:)
[ "$colours" -gt 5000 ] || fail "the scene shows only $colours colours: not textured"
white=$(convert "$start" -crop "$scene" +repage -fill black +opaque white -fill white -opaque white -format "%[fx:int(mean*w*h+0.5)]" info:)
[ "$white" -lt 4000 ] || fail "$white pixels of the scene are plain white, as untextured nodes are"
note "the scene shows $colours colours, $white plain white pixels"

# The sky is the frame's light grey clear colour.
sky=$(convert "$start" -format "%[pixel:p{780,20}]" info:)
[ "$sky" = "srgb(200,200,200)" ] || fail "the sky is $sky, not the light grey clear colour"

[ -s "$work/stderr" ] && fail "standard error is not empty: $(program_stderr)"

key Escape
wait_exit 10
[ "$exit_status" -eq 0 ] || fail "exit code $exit_status"
note "Escape ended the program with exit code 0"
