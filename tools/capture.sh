#!/usr/bin/env bash
# Builds Skarvel.dll and its capture program, then captures the first display of the machine
# (HALVETOR_MACHINE, or the embedded default) with the mouse cursor drawn, as a PNG file:
#   bash tools/capture.sh [--hdr] [--cursor X Y] [file.png]
# --hdr switches the display to high-dynamic-range mode first (else it is switched off);
# --cursor moves the cursor first. The default file is capture.png in the current directory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/capture"
hdr=off
cursor=()
while [ $# -gt 0 ]; do
  case "$1" in
    --hdr) hdr=on; shift ;;
    --cursor) cursor=("$2" "$3"); shift 3 ;;
    *) break ;;
  esac
done
out=${1:-capture.png}

bash "$top/tools/deps.sh" >/dev/null
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVETOR_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target SkarvelCapture capture_setup >/dev/null
"$build/bin/capture_setup" hdr "$hdr"
if [ ${#cursor[@]} -eq 2 ]; then "$build/bin/capture_setup" cursor "${cursor[@]}"; fi
"$build/bin/SkarvelCapture.exe" "$out"
