#!/usr/bin/env bash
# The Windows build of the service under Wine, in a fresh prefix and a network namespace of its
# own (the command port is fixed): tests/wine's suite installs it with -ir, drives its command
# channel and removes it with -xu. Runs the 32-bit build where this machine runs 32-bit
# programs, else the 64-bit build of the same sources under the 64-bit Wine.
#   bash tools/windows/wine-test.sh [SUITE]   SUITE: the suite's Linux program (default: built
#                                             into build/main, JOBS its build parallelism)
# Needs Wine (tools/windows/wine-setup.sh) and the Windows build (tools/windows/build.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
case "${1:-}" in
  -h|--help) echo "usage: bash tools/windows/wine-test.sh [SUITE]"; sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
  -*) echo "usage: bash tools/windows/wine-test.sh [SUITE]   (--help for more)" >&2; exit 2 ;;
esac
[ $# -le 1 ] || { echo "usage: bash tools/windows/wine-test.sh [SUITE]   (--help for more)" >&2; exit 2; }
if [ $# -eq 1 ]; then
  tests=$1
  [ -x "$tests" ] || { echo "wine-test.sh: no program $tests" >&2; exit 1; }
else
  source tools/lib/tree.sh
  build_targets wine_service_tests
  tests=$tree/bin/wine_service_tests
fi
[ -x /usr/lib/wine/wine64 ] || { echo "wine-test.sh: no Wine; install it with bash tools/windows/wine-setup.sh" >&2; exit 1; }
[ -f build/windows-x86_64/bin/HalvetorService.exe ] ||
  { echo "wine-test.sh: no Windows build; make it with bash tools/windows/build.sh" >&2; exit 1; }

export HALVETOR_WINE64=/usr/lib/wine/wine64 HALVETOR_WINDOWS64_BIN=$top/build/windows-x86_64/bin
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  export HALVETOR_WINE=/usr/lib/wine/wine HALVETOR_WINDOWS_BIN=$top/build/windows-i686/bin
  echo "Wine runs 32-bit programs here: testing the 32-bit service program and device library"
else
  export HALVETOR_WINE=$HALVETOR_WINE64 HALVETOR_WINDOWS_BIN=$HALVETOR_WINDOWS64_BIN
  echo "This machine runs no 32-bit programs (Wine's 32-bit loader cannot start):" \
       "testing the 64-bit build of the service program and device library"
fi
mkdir -p build/wine
export WINEPREFIX WINEARCH=win64
WINEPREFIX=$(mktemp -d "$top/build/wine/prefix.XXXXXX")
# No display, no debug output, and no offer to install Wine's browser or .NET runtime.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
trap 'rm -rf "$WINEPREFIX"' EXIT

# Wine ends its services once no other Windows program runs: a console waiting for a key that
# never comes keeps the session up while the suite runs.
hold=$WINEPREFIX/hold
mkfifo "$hold"
unshare -n sh -c '
  ip link set lo up
  # An interface of the namespace alone with a route through a gateway on it: only the route
  # table is used, nothing is sent.
  ip link add v0 type veth peer name v1
  ip addr add 10.77.0.2/24 dev v0
  ip link set v1 up
  ip link set v0 up
  ip route add 10.78.0.0/16 via 10.77.0.1 dev v0 metric 20
  export HALVETOR_ROUTE_IFINDEX=$(ip -o link show v0 | cut -d: -f1)
  "$HALVETOR_WINE64" wineboot --init >/dev/null 2>&1
  # The session that made the prefix does not see services created in it: start anew.
  /usr/lib/wine/wineserver -w
  exec 3<>"$1"
  "$HALVETOR_WINE64" cmd /c pause <&3 >/dev/null 2>&1 &
  status=0
  "$0" || status=$?
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  exit $status' "$tests" "$hold"
