#!/usr/bin/env bash
# Builds one fuzz target with clang and runs it for a while on its seeds and the corpus it has grown:
#   tests/fuzz/run.sh <target> [seconds, default 300] [more libFuzzer options]
# Inputs that crash, leak or hang land in build-fuzz/findings/<target>/.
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
cmake --build build-fuzz --target "$target" -j "$(nproc)"

corpus="build-fuzz/corpus/$target"
findings="build-fuzz/findings/$target"
mkdir -p "$corpus" "$findings"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
exec "build-fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$findings/" "$@" "$corpus" "tests/fuzz/seeds/$target"
