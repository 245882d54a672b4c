#!/usr/bin/env bash
# Ctrl+C and Ctrl+X in the editor hand other programs the text whole, in
# UTF-8: a script whose first line holds "€" and an emoji, pasted in, copied
# out with Ctrl+A Ctrl+C, reaches xclip byte for byte, as it does after a
# cut; the cut emptied the editor, and Ctrl+V brings the script back. The
# engine's own copy gave 12 bytes for that line and lost the rest.
source "$(dirname "$0")/support/session.bash"

script="$work/utf8.lua"
printf -- '-- caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb2\no = Stackora( IrrWindow)\no:resetScene()\n' >"$script"

start_program
wait_for_panel start 81 30
key F3
wait_for_editor shown "$support/builtin-script.lua"

set_clipboard "$script"
key ctrl+a ctrl+v
# The editor's font draws only Latin-1: the first line is left unread.
tail -n +2 "$script" >"$work/rest.lua"
deadline=$((SECONDS + 10))
until read_editor "$(shot pasted && echo "$last_shot")" 2>/dev/null | tail -n +2 | diff -q - "$work/rest.lua" >/dev/null; do
  [ $SECONDS -ge $deadline ] && fail "the editor does not show the pasted script"
  sleep 0.2
done

key ctrl+a ctrl+c
wait_for_clipboard "$script"
xclip -selection clipboard -o -target UTF8_STRING | cmp -s - "$script" || fail "Ctrl+C did not give xclip the script's bytes"
note "Ctrl+A Ctrl+C gave other programs the script byte for byte in UTF-8"

key ctrl+a ctrl+x
expect_empty="$work/empty.lua"
: >"$expect_empty"
wait_for_editor cut "$expect_empty"
xclip -selection clipboard -o -target UTF8_STRING | cmp -s - "$script" || fail "Ctrl+X did not give xclip the script's bytes"
key ctrl+v
deadline=$((SECONDS + 10))
until read_editor "$(shot pasted-back && echo "$last_shot")" 2>/dev/null | tail -n +2 | diff -q - "$work/rest.lua" >/dev/null; do
  [ $SECONDS -ge $deadline ] && fail "Ctrl+V after the cut does not bring the script back"
  sleep 0.2
done
key ctrl+a ctrl+c
wait_for_clipboard "$script"
note "Ctrl+X emptied the editor and served the script; Ctrl+V brought it back whole"

running || fail "stackora ended: $(program_stderr)"
key Escape
wait_exit 10
[ "$exit_status" -eq 0 ] || fail "exit code $exit_status"
