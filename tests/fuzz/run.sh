#!/usr/bin/env bash
# Builds one fuzz target with clang and runs it for a while on its seeds and the corpus it has grown:
#   tests/fuzz/run.sh <target> [seconds, default 300] [more libFuzzer options]
# Inputs that crash, leak, hang or allocate more than 1 GB at once land in build-fuzz/findings/<target>/.
# To run on past a known finding: -fork=<jobs> -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1.
# FUZZ_BUILD_JOBS sets the build's parallel jobs (all cores by default).
set -euo pipefail
cd "$(dirname "$0")/../.."

target="${1:-}"
if [ -z "$target" ]; then
  echo "usage: tests/fuzz/run.sh <target> [seconds] [libFuzzer options]" >&2
  echo "targets:" $(cd tests/fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//') >&2
  exit 2
fi
seconds="${2:-300}"
shift $(( $# < 2 ? $# : 2 ))

missing=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
./scripts/install-deps.sh

cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFZM_BUILD_TESTS=OFF -DFZM_BUILD_BENCHMARKS=OFF \
  -DFZM_BUILD_FUZZERS=ON >/dev/null
cmake --build build-fuzz --target "$target" -j "${FUZZ_BUILD_JOBS:-$(nproc)}"

corpus="build-fuzz/corpus/$target"
findings="build-fuzz/findings/$target"
mkdir -p "$corpus" "$findings"
export QT_QPA_PLATFORM=offscreen
# Leaks are reported, but for what fontconfig and the script engine keep for the life of the process. The
# engine's allocations are told by their whole stack, which the fast unwinder cuts short in Qt's libraries.
unwind=""
if ldd "build-fuzz/fuzz/$target" | grep -q libQt6Qml; then
  unwind=":fast_unwind_on_malloc=0"
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1$unwind}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/fuzz/leaks.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
# One allocation past the malloc limit is reported with its stack, before the process as a whole reaches
# the RSS limit.
exec "build-fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -malloc_limit_mb=1024 -artifact_prefix="$findings/" "$@" "$corpus" "tests/fuzz/seeds/$target"
