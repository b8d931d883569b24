#!/usr/bin/env bash
# Builds everything and runs every test: the plain build with warnings as errors, the
# AddressSanitizer and UndefinedBehaviorSanitizer run, the ThreadSanitizer run of the
# threaded suites, a bounded fuzz run, then the Windows build (mingw-w64) with the service run
# under Wine. Sets up a fresh machine first.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/deps.sh
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

build() {  # build <dir> <cmake options...>; BUILD_TARGET limits the build to one target
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" ${BUILD_TARGET:+--target "$BUILD_TARGET"}
}

echo "== build and test"
build build/ci -DHALVETOR_WERROR=ON
(cd build/ci && ctest --output-on-failure -j "$jobs")

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
build build/asan -DHALVETOR_WERROR=ON -DHALVETOR_SANITIZE=address,undefined -DHALVETOR_BENCH=OFF
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$jobs")

echo "== ThreadSanitizer"
BUILD_TARGET=tsan_suites build build/tsan -DHALVETOR_WERROR=ON -DHALVETOR_SANITIZE=thread -DHALVETOR_BENCH=OFF
(cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
   ctest --output-on-failure -j "$jobs" -L tsan)

echo "== fuzz"
CC=clang CXX=clang++ BUILD_TARGET=fuzz build build/fuzz -DHALVETOR_FUZZ=ON -DHALVETOR_BENCH=OFF
targets=(build/fuzz/bin/fuzz_*)
# The time is shared among the targets.
per_target=$(( fuzz_seconds / ${#targets[@]} ))
[ "$per_target" -ge 1 ] || per_target=1
for target in "${targets[@]}"; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  mkdir -p "build/fuzz/corpus/$name"
  dict=()
  [ -f "tests/fuzz/$name.dict" ] && dict=(-dict="tests/fuzz/$name.dict")
  ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$per_target" -rss_limit_mb=2048 \
    "${dict[@]}" -artifact_prefix="build/fuzz/" "build/fuzz/corpus/$name" "tests/fuzz/seeds/$name"
done
echo "== Windows build, and the service under Wine"
bash tools/windows/wine-setup.sh
bash tools/windows/build.sh
bash tools/windows/wine-test.sh build/ci/bin/wine_service_tests
echo "== all passed"
