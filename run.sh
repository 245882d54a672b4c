#!/usr/bin/env bash
# Installs what is missing, builds, and starts the sandbox. Only the program
# and its console script checker: the tests are neither installed for nor
# configured (./test.sh does that). STACKORA_JOBS bounds the parallel build
# jobs (all processors by default).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=${STACKORA_JOBS:-$(nproc)}
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build --target stackora stackora-check -j "$jobs"
cd build
exec ./stackora
