#!/usr/bin/env bash
# Installs Wine from Debian's packages, 32-bit and 64-bit (the i386 architecture is added for
# the 32-bit half). Nothing of it needs a display: the service runs headless.
set -euo pipefail
who=windows/wine-setup.sh
source "$(dirname "$0")/../lib/apt.sh"
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
if installed wine && installed wine64 && installed wine32:i386; then
  exit 0
fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${apt_sudo[@]}" dpkg --add-architecture i386
fi
apt_install_missing --no-install-recommends wine wine64 wine32:i386
