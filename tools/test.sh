#!/usr/bin/env bash
# Builds everything and runs every test: the plain build with warnings as errors, the
# AddressSanitizer and UndefinedBehaviorSanitizer run with the fuzz targets built beside it and
# run for a bounded time, the ThreadSanitizer run of the threaded suites, then the Windows build
# (mingw-w64) with the service and the platform's API tests run under Wine. Sets up a fresh
# machine first. Prints the time of each stage at its end.
#   JOBS=N        build parallelism (default: the cores)
# The plain build is build/main, the tree the other tools share; the others are build/asan and
# build/tsan.
#   TEST_JOBS=N   tests run at once (default: twice the cores; most of them wait)
#   FUZZ_SECONDS  the fuzzing time, shared among the targets (default 60)
#   --quick       the set-up, the plain build and its tests only (a few minutes)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
  *) echo "usage: bash tools/test.sh [--quick]   (--help for more)" >&2; exit 2 ;;
esac
source tools/lib/tree.sh
test_jobs=${TEST_JOBS:-$((2 * jobs))}
fuzz_seconds=${FUZZ_SECONDS:-60}
logs=build/logs
mkdir -p "$logs"

# Stage times, printed at the end whether the run passes or not.
stage_names=() stage_seconds=() stage_name="" stage_start=0 run_start=$SECONDS
stage() {
  stage_end
  stage_name=$1 stage_start=$SECONDS
  echo "== $1"
}
stage_end() {
  [ -n "$stage_name" ] || return 0
  stage_names+=("$stage_name") stage_seconds+=($((SECONDS - stage_start)))
  stage_name=""
}
print_times() {
  local status=$? i
  stage_end
  echo "== stage times"
  for i in "${!stage_names[@]}"; do
    printf '%6d s  %s\n' "${stage_seconds[$i]}" "${stage_names[$i]}"
  done
  printf '%6d s  in all\n' $((SECONDS - run_start))
  [ -z "${windows_pid:-}" ] || kill -- -"$windows_pid" 2>/dev/null || kill "$windows_pid" 2>/dev/null || true
  exit $status
}
trap print_times EXIT

# Line tables only, as the shared tree; the sanitizer builds optimised as their runtimes advise.
sanitizer_flags="-O1 -g1 -DNDEBUG"
# gcc at -O1 with ThreadSanitizer guesses at uninitialised values that -O2 sees are set; the
# plain build keeps that warning.
tsan_flags="$sanitizer_flags -Wno-maybe-uninitialized"
build() {  # build <dir> <flags> <cmake options...> [-- <targets>]
  local dir=$1 flags=$2; shift 2
  local options=() targets=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
  [ $# -eq 0 ] || { shift; targets=("$@"); }
  # A tree an older run made with another generator starts anew.
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  cmake -G Ninja -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVETOR_WERROR=ON \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" \
        "${options[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs" ${targets[@]:+--target "${targets[@]}"}
}
run_tests() {  # run_tests <dir> [ctest options...]
  local dir=$1; shift
  (cd "$dir" && ctest --output-on-failure -j "$test_jobs" "$@")
}

stage "set-up"
bash tools/deps.sh

# The Windows build needs no Linux build: it runs beside the Linux stages, at the lowest
# priority, so it takes the cores the tests leave idle.
windows_log=$logs/windows.log
windows_pid=""
if [ "$quick" = 0 ]; then
  # A session of its own, so that a failed run ends its whole group. The kernel shares the CPU
  # between sessions before it looks at priorities: the session's own share is lowered too.
  setsid --wait bash -c '{ echo 19 > /proc/self/autogroup; } 2>/dev/null
    exec nice -n 19 bash -c "bash tools/windows/wine-setup.sh && bash tools/windows/build.sh &&
                            bash tools/windows/wine-platform-test.sh --build"' \
    > "$windows_log" 2>&1 < /dev/null &
  windows_pid=$!
fi

stage "plain build"
build_targets
stage "plain tests"
run_tests "$tree"
if [ "$quick" = 1 ]; then
  stage_end
  echo "== the plain build's tests passed (bash tools/test.sh runs everything)"
  exit 0
fi

stage "AddressSanitizer and UndefinedBehaviorSanitizer build, with the fuzz targets"
CC=clang CXX=clang++ build build/asan "$sanitizer_flags" -DHALVETOR_SANITIZE=address,undefined \
  -DHALVETOR_FUZZ=ON -DHALVETOR_BENCH=OFF -- all fuzz
stage "AddressSanitizer and UndefinedBehaviorSanitizer tests"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build/asan

stage "fuzz"
targets=(build/asan/bin/fuzz_*)
# The time is shared among the targets.
per_target=$(( fuzz_seconds / ${#targets[@]} ))
[ "$per_target" -ge 1 ] || per_target=1
for target in "${targets[@]}"; do
  name=$(basename "$target")
  mkdir -p "build/asan/corpus/$name"
  dict=()
  [ -f "tests/fuzz/$name.dict" ] && dict=(-dict="tests/fuzz/$name.dict")
  ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$per_target" -rss_limit_mb=2048 \
    "${dict[@]}" -artifact_prefix="build/asan/" "build/asan/corpus/$name" "tests/fuzz/seeds/$name"
done

stage "ThreadSanitizer build"
build build/tsan "$tsan_flags" -DHALVETOR_SANITIZE=thread -DHALVETOR_BENCH=OFF -- tsan_suites
stage "ThreadSanitizer tests"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_tests build/tsan -L tsan

stage "Windows build (waited for)"
windows_status=0
wait "$windows_pid" || windows_status=$?
windows_pid=""
cat "$windows_log"
[ "$windows_status" -eq 0 ] || { echo "the Windows build failed" >&2; exit "$windows_status"; }
stage "the service under Wine"
bash tools/windows/wine-test.sh "$tree/bin/wine_service_tests"
stage "the platform's API tests under Wine"
# Built in the Windows job above; this runs them.
bash tools/windows/wine-platform-test.sh
stage_end
echo "== all passed"
