#!/usr/bin/env bash
# Without a graphical display the program says so in one line and exits non-zero.
set -u
stackora=$1
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

env -u DISPLAY -u WAYLAND_DISPLAY "$stackora" >/dev/null 2>"$errors"
status=$?

if [ "$status" -eq 0 ] || [ "$status" -ge 128 ]; then
  echo "expected a plain non-zero exit code, got $status"; exit 1
fi
if [ "$(wc -l <"$errors")" -ne 1 ] || ! grep -q "graphical display" "$errors"; then
  echo "expected one line about the missing display on standard error, got:"; cat "$errors"; exit 1
fi
echo "exit code $status: $(cat "$errors")"
