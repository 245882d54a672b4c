#!/usr/bin/env bash
# Without media/fontcourier.bmp the program says "error loading font" on
# standard error, that one line only, and runs on with the engine's own font.
source "$(dirname "$0")/support/session.bash"

folder="$work/run"
mkdir -p "$folder/media"
for file in "$media"/*; do
  [ "$(basename "$file")" = fontcourier.bmp ] || cp "$file" "$folder/media/"
done
[ -e "$folder/media/wall.jpg" ] || fail "no media to copy from $media"

start_program "$folder"
# Wait for the panel to be drawn: dark text on its light background (the
# window is black until the first frame).
deadline=$((SECONDS + 30))
while :; do
  shot panel-in-engine-font
  ink=$(convert "$last_shot" -crop 130x40+15+15 +repage -colorspace gray -threshold 19% -negate -format "%[fx:int(mean*w*h+0.5)]" info:)
  [ "$ink" -gt 50 ] && [ "$ink" -lt 2000 ] && break
  [ $SECONDS -ge $deadline ] && fail "the panel shows no text"
  sleep 0.2
done
# The panel is drawn, in a font that is not the project's.
text=$(read_panel "$last_shot")
panel_shows "$text" 81 30 && fail "the panel is drawn in the project's font though it is missing"
note "the panel has $ink dark pixels of text in the engine's font"

key Escape
wait_exit 10
[ "$exit_status" -eq 0 ] || fail "exit code $exit_status"
printf 'error loading font\n' | cmp -s - "$work/stderr" ||
  fail "standard error is not the one line \"error loading font\": $(od -c "$work/stderr" | head -5)"
note "standard error: $(program_stderr)"
