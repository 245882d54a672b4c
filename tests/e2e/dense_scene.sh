#!/usr/bin/env bash
# Scenes so dense that their overlapping pairs would fill the machine's
# memory: 4,000 boxes at one point, and 2,000 boxes far outside the world,
# which the physics would press onto the corner of its cube. The first
# script stops at the body that would take the world past its bound on
# pairs, keeping what it made; the boxes far outside are all made, and
# stopped where they are, with no pair. The window goes on simulating well
# under 1.5 GiB and keeps answering.
source "$(dirname "$0")/support/session.bash"

max_kib=$((1536 * 1024))

# type_and_run NAME TEXT: replaces the editor's text, checks it arrived and presses F5.
type_and_run() {
  key ctrl+a
  type_text "$2"
  printf '%s\n' "$2" >"$work/$1.lua"
  wait_for_editor "$1" "$work/$1.lua"
  key F5
}

peak_kib() { sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status"; }

start_program
wait_for_panel start 81 30
key F3
wait_for_editor shown "$support/builtin-script.lua"

# 775 boxes make 775 * 774 / 2 = 299,925 pairs; the 776th would pass 300,000.
type_and_run one-point "o = Stackora( IrrWindow) o:resetScene()
for i = 1, 4000 do o:addCube( 0, 0, 0, 1, 1, 1, 1) end"
started=$(now)
wait_for_panel one-point 775 30
key F3
sleep 5
running || fail "stackora ended while the dense heap flew apart"
peak=$(peak_kib)
[ "$peak" -lt "$max_kib" ] || fail "the dense heap took $((peak / 1024)) MiB"
note "4000 boxes at one point: 775 made, peak $((peak / 1024)) MiB after $(seconds "$(since "$started")") s"

key F3
wait_for_editor shown "$work/one-point.lua"
type_and_run far-away "o = Stackora( IrrWindow) o:resetScene()
for i = 1, 2000 do o:addCube( 1e6, 2 * i, 1e6, 1, 1, 1, 1) end"
started=$(now)
wait_for_panel far-away 2000 30
sleep 5
running || fail "stackora ended with the boxes far outside the world"
peak=$(peak_kib)
[ "$peak" -lt "$max_kib" ] || fail "the boxes far outside the world took $((peak / 1024)) MiB"
note "2000 boxes far outside: 2000 made, peak $((peak / 1024)) MiB after $(seconds "$(since "$started")") s"

key Escape
wait_exit 60
[ "$exit_status" -eq 0 ] || fail "exit code $exit_status"
