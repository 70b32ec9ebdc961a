#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test headless through CTest.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
jobs="$(nproc)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFZM_BUILD_TESTS=ON -DFZM_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build -j "$jobs"

export QT_QPA_PLATFORM=offscreen
cd build
ctest --output-on-failure -j "$jobs" "$@"
