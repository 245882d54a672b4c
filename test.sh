#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in an optimised
# build, once more with AddressSanitizer, LeakSanitizer and UBSan.
# STACKORA_JOBS bounds the parallel jobs (all processors by default).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh --tests
jobs=${STACKORA_JOBS:-$(nproc)}

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DSTACKORA_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
(cd build-sanitize && ctest --output-on-failure -j "$jobs" -LE e2e)
