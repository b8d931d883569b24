#!/usr/bin/env bash
# Installs the build and test dependencies that are missing (Debian packages).
set -euo pipefail
packages=(cmake ninja-build make g++ clang libclang-rt-dev libexpat1-dev libssl-dev libgtest-dev libgmock-dev libbenchmark-dev
          binutils file iproute2 util-linux python3 openssl
          libvulkan-dev mesa-vulkan-drivers vulkan-tools libshaderc-dev glslang-dev spirv-tools glslc zlib1g-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi
