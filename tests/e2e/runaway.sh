#!/usr/bin/env bash
# A script that never ends holds the window only until its time runs out:
# then the frame loop goes on, what the script built before its endless loop
# stays, the editor still holds the text, and the next F5 works.
source "$(dirname "$0")/support/session.bash"

start_program
wait_for_panel start 81 30

key F3
wait_for_editor shown "$support/builtin-script.lua"
runaway="o = Stackora( IrrWindow) o:resetScene() o:addCube( 0, 0, 0, 8, 8, 8, 0) while true do end"
key ctrl+a
type_text "$runaway"
printf '%s\n' "$runaway" >"$work/runaway.lua"
wait_for_editor typed "$work/runaway.lua"

key F5
started=$SECONDS
# While the script runs no frame is drawn: the panel keeps its last figures.
sleep 5
shot frozen
panel_shows "$(read_panel "$last_shot")" 81 30 || fail "a frame was drawn while the endless script ran"
running || fail "stackora ended during the endless script"
note "the endless script holds the frame loop"

# The run is stopped after 30 s; allow a slow machine some more.
deadline=$((started + 60))
while :; do
  shot recovered
  panel_shows "$(read_panel "$last_shot")" 1 30 && break
  [ $SECONDS -ge $deadline ] && fail "the frame loop did not go on within 60 s of F5"
  sleep 0.5
done
took=$((SECONDS - started))
[ "$took" -ge 25 ] || fail "the script was stopped after $took s, well before its 30 s"
wait_for_editor recovered-editor "$work/runaway.lua"
note "after about $took s the frame loop went on: OBJCOUNT 1, the editor kept the text"

next="o = Stackora( IrrWindow) o:resetScene()"
key ctrl+a
type_text "$next"
printf '%s\n' "$next" >"$work/next.lua"
wait_for_editor next "$work/next.lua"
key F5
wait_for_panel next-run 0 30
note "the next F5 ran: OBJCOUNT 0"

key Escape
wait_exit 10
[ "$exit_status" -eq 0 ] || fail "exit code $exit_status"
