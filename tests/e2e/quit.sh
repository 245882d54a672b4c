#!/usr/bin/env bash
# Escape ends the program on its release, not on its press; closing the
# window as a window manager's close button does ends it too. Both exit 0.
source "$(dirname "$0")/support/session.bash"

start_program
wait_for_panel start 81 30
key_down Escape
sleep 1.5
running || fail "the program ended on the press of Escape"
# Still drawing frames, not just alive.
wait_for_panel escape-held 81 30
key_up Escape
wait_exit 10
[ "$exit_status" -eq 0 ] || fail "exit code $exit_status after Escape"
note "held Escape left the program running; its release ended it with exit code 0"

# What a window manager does at its start; then the program announces that it
# takes the close request.
"$tools/close_window" --announce || fail "cannot announce WM_DELETE_WINDOW"
start_program
wait_for_panel close-request 81 30
"$tools/close_window" "$wid" || fail "cannot ask the window to close"
wait_exit 10
[ "$exit_status" -eq 0 ] || fail "exit code $exit_status after the close request"
note "the close request ended the program with exit code 0"
