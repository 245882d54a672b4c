#!/usr/bin/env bash
# Scripts that fill the Lua state's memory to its cap end with "not enough
# memory" within a second; the next F5 of a small scene then builds it, as
# in a fresh start. One filler keeps its values in a global: a run that ran
# out of memory leaves the next with only the globals of a start, so the
# small scene after it runs too.
source "$(dirname "$0")/support/session.bash"

# type_and_run NAME TEXT: replaces the editor's text, checks it arrived and presses F5.
type_and_run() {
  key ctrl+a
  type_text "$2"
  printf '%s\n' "$2" >"$work/$1.lua"
  wait_for_editor "$1" "$work/$1.lua"
  key F5
}

# small_scene N: a reset and N static boxes.
small_scene() {
  echo "o = Stackora( IrrWindow) o:resetScene() for i = 1, $1 do o:addCube( 0, i * 2, 0, 1, 1, 1, 0) end"
}

start_program
wait_for_panel start 81 30
key F3
wait_for_editor shown "$support/builtin-script.lua"

count=1
for value in '{}' '{ i }' 'Stackora( IrrWindow)' 'function() return i end'; do
  type_and_run "filler-$count" "local t = {} local i = 1 while true do t[i] = $value i = i + 1 end"
  type_and_run "scene-$count" "$(small_scene $count)"
  wait_for_panel "after-filler-$count" "$count" 30
  note "after filling memory with $value the next F5 built OBJCOUNT $count"
  count=$((count + 1))
done

type_and_run kept "t = {} i = 0 while true do i = i + 1 t[i] = {i, i, i, i} end"
type_and_run scene-kept "$(small_scene 9)"
wait_for_panel after-kept 9 30
note "after a global filled memory, the next F5 built OBJCOUNT 9"

running || fail "stackora ended"
key Escape
wait_exit 10
[ "$exit_status" -eq 0 ] || fail "exit code $exit_status"
