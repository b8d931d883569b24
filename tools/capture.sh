#!/usr/bin/env bash
# Builds Skarvel.dll and its capture program, then captures the first display of the machine
# (HALVETOR_MACHINE, or the embedded default) with the mouse cursor drawn, as a PNG file:
#   bash tools/capture.sh [--hdr] [file.png]
# --hdr switches the display to high-dynamic-range mode first, else it is switched off. The
# default file is capture.png in the current directory. The machine's displays and cursor
# change with build/capture/bin/machine_displays and machine_cursor.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/capture"
hdr=off
if [ "${1:-}" = "--hdr" ]; then
  hdr=on
  shift
fi
out=${1:-capture.png}

bash "$top/tools/deps.sh" >/dev/null
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVETOR_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target SkarvelCapture machine_displays machine_cursor >/dev/null
"$build/bin/machine_displays" hdr 1 "$hdr" >/dev/null
"$build/bin/SkarvelCapture.exe" "$out"
