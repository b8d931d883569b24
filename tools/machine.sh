#!/usr/bin/env bash
# The machine console: Windows' own commands on the machine of HALVETOR_MACHINE or the embedded
# default, built into build/main on first use (JOBS sets the build parallelism).
#   bash tools/machine.sh route print
#   bash tools/machine.sh sc query HalvetorService
#   bash tools/machine.sh --help          the commands it knows
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/tools/lib/tree.sh"
build_targets machine_console
exec "$tree/bin/machine" "$@"
