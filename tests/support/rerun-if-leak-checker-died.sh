#!/usr/bin/env bash
# Runs a sanitized test, and runs it once more only when LeakSanitizer's own
# tracer died at exit ("LeakSanitizer has encountered a fatal error"), which
# it now and then does in processes that held Mesa's threads, after every
# test had passed. A leak, any other sanitizer report or a failed test fails
# at once, as without this wrapper.
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for attempt in 1 2; do
  "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  [ "$status" -eq 0 ] && exit 0
  if ! grep -q "LeakSanitizer has encountered a fatal error" "$log" \
    || grep -qE "ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|runtime error:|\[  FAILED  \]" "$log"; then
    exit "$status"
  fi
  echo "rerun-if-leak-checker-died: the leak checker itself died (attempt $attempt)" >&2
done
exit "$status"
