#!/usr/bin/env bash
# Builds everything and runs every test: the plain build with warnings as errors, the
# AddressSanitizer and UndefinedBehaviorSanitizer run, the ThreadSanitizer run of the
# threaded suites, and a bounded fuzz run. Sets up a fresh machine first.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/deps.sh
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

build() {  # build <dir> <cmake options...>
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

echo "== build and test"
build build/ci -DHALVETOR_WERROR=ON
(cd build/ci && ctest --output-on-failure -j "$jobs")

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
build build/asan -DHALVETOR_WERROR=ON -DHALVETOR_SANITIZE=address,undefined -DHALVETOR_BENCH=OFF
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$jobs")

echo "== ThreadSanitizer"
build build/tsan -DHALVETOR_WERROR=ON -DHALVETOR_SANITIZE=thread -DHALVETOR_BENCH=OFF
(cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
   ctest --output-on-failure -j "$jobs" -L tsan)

echo "== fuzz"
CC=clang CXX=clang++ build build/fuzz -DHALVETOR_FUZZ=ON -DHALVETOR_BENCH=OFF
for target in build/fuzz/bin/fuzz_*; do
  [ -x "$target" ] || continue
  mkdir -p "build/fuzz/corpus/$(basename "$target")"
  "$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 \
    "build/fuzz/corpus/$(basename "$target")" "tests/fuzz/seeds/$(basename "$target")"
done
echo "== all passed"
