#!/usr/bin/env bash
# Installs what is missing, builds, and starts the sandbox.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target stackora -j "$(nproc)"
cd build
exec ./stackora
