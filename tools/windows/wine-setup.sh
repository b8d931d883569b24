#!/usr/bin/env bash
# Installs Wine from Debian's packages, 32-bit and 64-bit (the i386 architecture is added for
# the 32-bit half). Nothing of it needs a display: the service runs headless.
set -euo pipefail
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
if installed wine && installed wine64 && installed wine32:i386; then
  exit 0
fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends \
  -o DPkg::Lock::Timeout=600 wine wine64 wine32:i386
