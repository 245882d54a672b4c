#!/usr/bin/env bash
# The tests never touch the display they were started from. The server this
# script runs on stands for a person's desktop: their clipboard holds their
# text. With DISPLAY set to it, with-display.sh runs a command on a private
# server of its own, gone when the command ends, and ends what the command
# left running. The in-process paste tests, which take the clipboard (with
# xclip, and as the program itself), run so: the person's clipboard still
# holds their text, from their program, and nothing is left running that
# holds the tests' output, as ctest reads it.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$2
with_display="$here/../with-display.sh"
users_display=$DISPLAY
work=$(mktemp -d)
theirs_pid=""
cleanup() {
  [ -n "$theirs_pid" ] && kill "$theirs_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

clipboard() { timeout 10 xclip -selection clipboard -o 2>/dev/null; }

# The person's program holds their clipboard (xclip -quiet serves it from
# this very process, until another program takes the clipboard).
printf 'their own text, copied before the tests ran\n' >"$work/theirs"
xclip -selection clipboard -quiet -i "$work/theirs" >/dev/null 2>&1 </dev/null &
theirs_pid=$!
for _ in $(seq 100); do
  [ "$(clipboard)" = "$(cat "$work/theirs")" ] && break
  sleep 0.1
done
[ "$(clipboard)" = "$(cat "$work/theirs")" ] || fail "xclip does not serve the person's text"

# The command gets a display of its own, gone when it ends. Tests beside
# this one start servers too, and one may take the freed number at once:
# the command marks its server, and only a server with the mark is its own.
mark="private display of test $$ at $(date +%s%N)"
inner=$("$with_display" sh -c 'xprop -root -f STACKORA_TEST_MARK 8s -set STACKORA_TEST_MARK "$1" && echo "$DISPLAY"' \
  sh "$mark" </dev/null)
[ -n "$inner" ] && [ "$inner" != "$users_display" ] ||
  fail "the command ran on the display it was started from ($users_display)"
xprop -display "$inner" -root STACKORA_TEST_MARK 2>/dev/null | grep -qF "$mark" &&
  fail "the private server $inner outlived its command"
echo "ok: a command started on $users_display ran on $inner"

# What the command leaves running ends with it, X client or not.
"$with_display" sh -c 'sleep 60 &' </dev/null 2>&1 | timeout 20 cat >/dev/null ||
  fail "a process the command left behind held its output"
echo "ok: a process the command left behind ended with it"

# The paste's tests, with their output read to its end as ctest reads it: a
# process left holding the pipe keeps the read waiting, and the timeout ends it.
filter="InputReachesEditor.CtrlVPastesTheClipboardTheProgramHoldsOverTheSelection"
filter+=":OtherProgramsClipboard.CtrlVDecodes*:OtherProgramsClipboard.CtrlVOfAnEmpty*"
(
  cd "$build" && "$with_display" "$build/tests/input_test" --gtest_filter="$filter" </dev/null 2>&1
  echo "input_test ended with $?"
) | timeout 120 cat >"$work/output"
read_status=${PIPESTATUS[1]}
[ "$(clipboard)" = "$(cat "$work/theirs")" ] || fail "the person's clipboard now holds: $(clipboard | head -c 200)"
kill -0 "$theirs_pid" 2>/dev/null || fail "the person's program no longer holds their clipboard"
echo "ok: the clipboard of $users_display still holds the person's text, from their program"
grep -q "input_test ended with 0" "$work/output" || {
  cat "$work/output"
  fail "the paste's tests failed"
}
[ "$read_status" -eq 0 ] || fail "their output was still held open two minutes after they ended"
grep -q "PASSED.* 3 tests" "$work/output" || {
  cat "$work/output"
  fail "not the three paste tests ran"
}
echo "ok: the paste's tests passed and left nothing holding their output"

