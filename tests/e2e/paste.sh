#!/usr/bin/env bash
# A script pasted from the clipboard over the selected editor text (F3,
# Ctrl+A, Ctrl+V) replaces it, and F5 rebuilds the scene from it: the stack of
# boxes is gone, a small floor with four balls is there.
source "$(dirname "$0")/support/session.bash"

scene="$support/paste-scene.lua"
# Above the horizon: in the start scene only the stack of boxes rises there.
sky_band="800x40+0+70"
not_sky() {
  convert "$1" -crop "$sky_band" +repage -fill black -opaque "rgb(200,200,200)" -fill white +opaque black \
    -format "%[fx:int(mean*w*h+0.5)]" info:
}

start_program
wait_for_panel start 81 30
before=$(not_sky "$last_shot")
[ "$before" -gt 500 ] || fail "the start scene shows no stack above the horizon"

xclip -selection clipboard -quiet <"$scene" >/dev/null 2>&1 &
helper_pids+=($!)
deadline=$((SECONDS + 10))
until [ "$(xclip -selection clipboard -o 2>/dev/null)" = "$(cat "$scene")" ]; do
  [ $SECONDS -ge $deadline ] && fail "the clipboard does not hold the script"
  sleep 0.1
done

key F3
wait_for_editor shown "$support/builtin-script.lua"

# The first paste after another program took the clipboard brings nothing
# (the selected text just goes); a person selects all and pastes again.
pasted=""
for attempt in 1 2 3 4; do
  key ctrl+a
  key ctrl+v
  # Polled a while: the editor's blinking cursor can hide a character, and
  # on a slow machine few screenshots fit into each half-second of blink.
  deadline=$((SECONDS + 6))
  while [ $SECONDS -lt $deadline ]; do
    shot "pasted-$attempt"
    if read_editor "$last_shot" "$scene" >/dev/null 2>&1; then
      pasted=$attempt
      break 2
    fi
    sleep 0.2
  done
done
[ -n "$pasted" ] || fail "Ctrl+V did not put the clipboard's script into the editor: $(read_editor "$last_shot" | head -3 | tr '\n' '|')"
note "Ctrl+A, Ctrl+V replaced the editor's text with the clipboard's (attempt $pasted)"

key F5
wait_for_panel rebuilt-with-editor 5 30
key F3
deadline=$((SECONDS + 10))
while :; do
  shot rebuilt
  after=$(not_sky "$last_shot")
  [ "$after" -eq 0 ] && break
  [ $SECONDS -ge $deadline ] && fail "$after pixels above the horizon are not sky: the stack is still there"
  sleep 0.2
done
colours=$(convert "$last_shot" -crop 400x200+200+300 +repage -format %k info:)
[ "$colours" -gt 1000 ] || fail "no textured floor in the middle of the rebuilt scene ($colours colours)"
note "F5 rebuilt the scene: OBJCOUNT 5, the stack gone ($before pixels above the horizon, now none), a floor of $colours colours"

key Escape
wait_exit 10
[ "$exit_status" -eq 0 ] || fail "exit code $exit_status"
