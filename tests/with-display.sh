#!/usr/bin/env bash
# Runs a command on a private X server of its own: an Xvfb (Mesa renders
# OpenGL in software there) that lives as long as the command. Whatever
# DISPLAY says, the display the tests were started from is never used: its
# clipboard, windows and keys belong to the person at it. What the command
# leaves running when it ends (xclip serves its text from a process of its
# own) is ended too, with the server: nothing outlives the command to hold
# the output of ctest.
set -u
unset WAYLAND_DISPLAY
export STACKORA_PRIVATE_DISPLAY=""

xvfb=""
command_group=""
cleanup() {
  if [ -n "$command_group" ]; then
    kill -TERM -- "-$command_group" 2>/dev/null
  fi
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
}
trap 'cleanup; exit 130' INT
trap 'cleanup; exit 143' TERM
trap 'cleanup; exit 129' HUP

fdfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fdfile" >/dev/null 2>&1 </dev/null &
xvfb=$!
for _ in $(seq 300); do
  [ -s "$fdfile" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
number=$(head -n1 "$fdfile")
rm -f "$fdfile"
if [ -z "$number" ]; then
  echo "with-display: Xvfb did not start" >&2
  cleanup
  exit 1
fi
export DISPLAY=":$number"
# Tells a script run here that its display is a private one.
export STACKORA_PRIVATE_DISPLAY="$DISPLAY"

# The command runs in a process group of its own, so that whatever it
# leaves behind can be found and ended.
set -m
"$@" &
command_group=$!
set +m
wait "$command_group"
status=$?
cleanup
exit $status
