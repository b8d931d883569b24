#!/usr/bin/env bash
# Builds the named targets (tests, benchmarks, test programs) into build/main, the tree the
# other tools share, with progress; their programs land in build/main/bin.
#   bash tools/build.sh service_bench DeviceClient
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  -h|--help)
    cat <<'TEXT'
usage: bash tools/build.sh TARGET...
  Builds the targets into build/main (their programs in build/main/bin), configuring the tree
  on first use. JOBS sets the build parallelism (default: the cores).
  Targets: bash tools/build.sh --list
TEXT
    exit 0 ;;
  --list)
    source "$top/tools/lib/tree.sh"
    configure_tree
    ninja -C "$tree" -t targets all | sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\): phony$/\1/p' | grep -v '^cmake_object_order' | sort
    exit 0 ;;
  ""|-*)
    echo "usage: bash tools/build.sh TARGET...   (--help for more)" >&2
    exit 2 ;;
esac
source "$top/tools/lib/tree.sh"
build_targets "$@"
