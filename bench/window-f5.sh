#!/usr/bin/env bash
# Times F5 of the largest scene in the real program's window, as a person
# meets it: the scene's script is pasted into the editor and run with F5,
# first over the start scene, then (a scene of one body less, so that the
# panel shows when it is done) over the 16,384 bodies of the first. Each time
# is from the key until the status panel reads the new body count, so it
# includes the frame after the script. Then it times quitting with that
# scene. Not a test: it prints the times.
#   bench/window-f5.sh [STACKORA [BUILD]]   (default: BUILD/stackora, build)
# The build folder must hold stackora_bench, the media and the e2e tools.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=${2:-$here/../build}
stackora=${1:-$build/stackora}
source "$here/../tests/e2e/support/session.bash" "$stackora" "$build"

largest=16384
"$build/stackora_bench" --script $largest >"$work/largest.lua" || fail "no script of $largest bodies"
"$build/stackora_bench" --script $((largest - 1)) >"$work/smaller.lua" || fail "no script of $((largest - 1)) bodies"

# Whether the editor shows the script being pasted, line for line.
expected=""
shows_script() { read_editor "$1" "$expected" >/dev/null 2>&1; }

# time_f5 NAME SCRIPT BODIES: pastes SCRIPT over the editor, presses F5 and
# prints the seconds until the panel reads BODIES (two minutes at most).
time_f5() {
  expected=$2
  set_clipboard "$2"
  paste_over_editor shows_script || fail "the editor does not show the $3-body script"
  local start text
  start=$(now)
  key F5
  while :; do
    shot "$1"
    text=$(read_panel "$last_shot")
    panel_shows "$text" "$3" 30 && break
    [ "$(since "$start")" -gt 120000 ] && fail "no frame with $3 bodies within two minutes"
    sleep 0.05
  done
  echo "$1: F5 of $3 bodies took $(seconds "$(since "$start")") s to the first frame that shows them"
}

start_program
wait_for_panel start 81 30
key F3
wait_for_editor shown "$support/builtin-script.lua"
time_f5 over-start-scene "$work/largest.lua" $largest
time_f5 over-largest-scene "$work/smaller.lua" $((largest - 1))
# Quitting deletes the world with its bodies still in it.
start=$(now)
key Escape
wait_exit 60
echo "quit: Escape with $((largest - 1)) bodies took $(seconds "$(since "$start")") s until the program ended"
