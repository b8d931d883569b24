#!/usr/bin/env bash
# The machine console: Windows' own commands (reg, sc, route, netsh, query session, ver,
# systeminfo, type ...) on the machine of HALVETOR_MACHINE or the embedded default. Builds
# the console on first use, beside the service that tools/run.sh builds.
#   bash tools/machine.sh route print
#   bash tools/machine.sh sc query HalvetorService
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/run"
if [ ! -x "$build/bin/machine" ]; then
  bash "$top/tools/deps.sh" >&2
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVETOR_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target machine_console >/dev/null
exec "$build/bin/machine" "$@"
