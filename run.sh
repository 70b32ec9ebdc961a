#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFZM_BUILD_TESTS=OFF -DFZM_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build --target fzm-xq -j "$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "fzm-xq needs a graphical display: no DISPLAY or WAYLAND_DISPLAY is set." >&2
  echo "Start it from a desktop session, or under Xvfb: xvfb-run -a ./run.sh" >&2
  exit 1
fi
exec ./build/bin/fzm-xq "$@"
