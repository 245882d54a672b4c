#!/usr/bin/env bash
# Builds the benchmark, runs it (on a private X server of its own) and
# rewrites docs/performance.md and docs/performance.png from the figures of
# this run. Arguments go to stackora_bench (try --quick); the
# report is only rewritten after a full run. STACKORA_BENCH_BUILD names the
# build folder to use (build by default).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${STACKORA_BENCH_BUILD:-build}
jobs=$(nproc)

scripts/install-deps.sh --tests

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if ! log=$(cmake --build "$build" --target stackora_bench stackora_bench_textures -j "$jobs" 2>&1); then
  echo "$log" >&2
  exit 1
fi

# Mesa's software rasterizer starts one thread per processor; they then
# compete with the program's own thread and the X server, and frames come
# slower and far less steady. Half of the processors unless told otherwise.
export LP_NUM_THREADS=${LP_NUM_THREADS:-$(( jobs > 1 ? jobs / 2 : 1 ))}

results=$(mktemp)
trap 'rm -f "$results"' EXIT
# The engine logs to standard output; keep only the benchmark's own lines.
(cd "$build" && "$root/tests/with-display.sh" ./stackora_bench "$@") | grep -E '^(bodies=|#)' | tee "$results"
# The texture check and the path cache beside the engine alone: printed, not
# part of the report.
(cd "$build" && "$root/tests/with-display.sh" ./stackora_bench_textures) | grep -E '^(texture=|lookups=|#)'

for argument in "$@"; do
  if [ "$argument" != --verbose ]; then
    echo "run.sh: not a full run; docs/performance.md left as it was" >&2
    exit 0
  fi
done
bench/report.sh "$results" docs/performance.md docs/performance.png
echo "run.sh: wrote docs/performance.md and docs/performance.png" >&2
