#!/usr/bin/env bash
# Captures the first display of the machine (HALVETOR_MACHINE, or the embedded default) with the
# mouse cursor drawn, through Skarvel.dll, as a PNG file. See usage below.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  cat <<'TEXT'
usage: bash tools/capture.sh [--hdr] [FILE.png]
  Builds Skarvel.dll and its capture program SkarvelCapture.exe into build/main (JOBS sets the
  build parallelism, default: the cores) and captures the machine's first display, the cursor
  drawn at its position, into FILE.png (default: capture.png in the current directory).
  --hdr   switches the display to high-dynamic-range mode first; without it, the mode is switched off.
The displays and the cursor change with build/main/bin/machine_displays and machine_cursor.
TEXT
}
usage_error() {
  echo "capture.sh: $1" >&2
  echo "usage: bash tools/capture.sh [--hdr] [FILE.png]   (--help for more)" >&2
  exit 2
}

hdr=off out=""
for arg in "$@"; do
  case "$arg" in
    -h|--help) usage; exit 0 ;;
    --hdr) hdr=on ;;
    -*) usage_error "unknown option: $arg" ;;
    *) [ -z "$out" ] || usage_error "one file only"; out=$arg ;;
  esac
done
out=${out:-capture.png}
case "$out" in *.png|*.PNG) ;; *) usage_error "the file must end in .png: $out" ;; esac

source "$top/tools/lib/tree.sh"
build_targets SkarvelCapture Skarvel machine_displays machine_cursor
"$tree/bin/machine_displays" hdr 1 "$hdr" >/dev/null
"$tree/bin/SkarvelCapture.exe" "$out"
