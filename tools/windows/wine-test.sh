#!/usr/bin/env bash
# The Windows build of the service under Wine, in a fresh prefix and a network namespace of its
# own (the command port is fixed): tests/wine's suite installs it with -ir, drives its command
# channel and removes it with -xu. Runs the 32-bit build where this machine runs 32-bit
# programs, else the 64-bit build of the same sources under the 64-bit Wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
tests=${1:-build/ci/bin/wine_service_tests}
[ -x "$tests" ] || { echo "no $tests: build the Linux tests first" >&2; exit 1; }

if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  export HALVETOR_WINE=/usr/lib/wine/wine WINEARCH=win32 HALVETOR_WINDOWS_BIN=$top/build/windows-i686/bin
  echo "Wine runs 32-bit programs here: testing the 32-bit build"
else
  export HALVETOR_WINE=/usr/lib/wine/wine64 WINEARCH=win64 HALVETOR_WINDOWS_BIN=$top/build/windows-x86_64/bin
  echo "This machine runs no 32-bit programs (Wine's 32-bit loader cannot start): testing the 64-bit build"
fi
export WINELOADER=$HALVETOR_WINE
mkdir -p build/wine
export WINEPREFIX
WINEPREFIX=$(mktemp -d "$top/build/wine/prefix.XXXXXX")
# No display, no debug output, and no offer to install Wine's browser or .NET runtime.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
trap 'rm -rf "$WINEPREFIX"' EXIT

unshare -n sh -c '
  ip link set lo up
  "$HALVETOR_WINE" wineboot --init >/dev/null 2>&1
  status=0
  "$0" || status=$?
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  /usr/lib/wine/wineserver -w 2>/dev/null || true
  exit $status' "$tests"
