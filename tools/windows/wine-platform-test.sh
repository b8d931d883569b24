#!/usr/bin/env bash
# The platform's API tests (tests/platform/winapi, the files listed in ApiTests.cmake) built
# with mingw-w64 as a 64-bit Windows program and run under Wine in a fresh prefix, headless:
# the second implementation the layer's behaviour is checked against. Where Wine departs from
# Windows a test says so ("[ WINE     ] departs from Windows here: ...") and expects that check
# to fail under Wine; a check Wine cannot survive, and checks of the layer's or the C runtime's
# own behaviour, are skipped there with their reasons. Arguments go to the test program (e.g.
# --gtest_filter=EventSelect*); --build only builds it.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"

bash tools/windows/wine-setup.sh
bash tools/windows/gtest.sh x86_64-w64-mingw32
build=build/windows-api-tests
cmake -G Ninja -S tests/platform/winapi/windows -B "$build" \
      -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"
[ "${1:-}" != --build ] || exit 0

wine64=/usr/lib/wine/wine64
mkdir -p build/wine
export WINEPREFIX WINEARCH=win64
WINEPREFIX=$(mktemp -d "$top/build/wine/api-prefix.XXXXXX")
# No display, no debug output, and no offer to install Wine's browser or .NET runtime.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
"$wine64" wineboot --init >/dev/null 2>&1
/usr/lib/wine/wineserver -w
status=0
output="$WINEPREFIX/output.txt"
"$wine64" "$build/winapi_api_tests.exe" "$@" | tee "$output" || status=$?
# Wine ends a program that faults with status 0: a run without GoogleTest's summary failed.
case " $* " in
  *" --gtest_list_tests "*|*" --help "*|*" -h "*) ;;
  *) grep -q '^\[==========\] .* ran\.' "$output" || { echo "wine-platform-test.sh: the tests ended before their summary" >&2; status=1; } ;;
esac
exit $status
