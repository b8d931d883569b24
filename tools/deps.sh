#!/usr/bin/env bash
# Installs the build and test dependencies that are missing (Debian packages). In a network
# namespace of its own it installs through the host's network (tools/lib/apt.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
who=deps.sh
source "$top/tools/lib/apt.sh"
packages=(cmake ninja-build make g++ clang libclang-rt-dev libexpat1-dev libssl-dev libgtest-dev libgmock-dev libbenchmark-dev
          binutils file iproute2 util-linux python3 openssl
          libvulkan-dev mesa-vulkan-drivers vulkan-tools libshaderc-dev glslang-dev spirv-tools glslc zlib1g-dev)
apt_install_missing "${packages[@]}"
