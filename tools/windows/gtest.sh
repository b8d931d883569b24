#!/usr/bin/env bash
# Builds static GoogleTest and GoogleMock for a mingw-w64 target from the sources of Debian's
# googletest package (Debian ships no mingw build of them), for the platform's API tests
# under Wine. A second run with the result in place does nothing.
#   usage: bash tools/windows/gtest.sh [x86_64-w64-mingw32|i686-w64-mingw32]
# Result: build/windows-deps/<triple>/{include/gtest,include/gmock,lib/libgtest*.a,lib/libgmock*.a}.
set -euo pipefail

triple="${1:-x86_64-w64-mingw32}"
case "$triple" in
  i686-w64-mingw32|x86_64-w64-mingw32) ;;
  *) echo "usage: $0 x86_64-w64-mingw32|i686-w64-mingw32" >&2; exit 2 ;;
esac

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
prefix="$top/build/windows-deps/$triple"
work="$top/build/windows-deps/build/$triple/googletest"
stamp="$prefix/.gtest-stamp"
source=/usr/src/googletest
jobs="${JOBS:-$(nproc)}"

recipe="recipe $(sha256sum "${BASH_SOURCE[0]}" | cut -c1-16)"
outputs=(include/gtest/gtest.h include/gmock/gmock.h lib/libgtest.a lib/libgtest_main.a lib/libgmock.a)
outputs_present() {
  local f
  for f in "${outputs[@]}"; do [ -e "$prefix/$f" ] || return 1; done
}
if [ -f "$stamp" ] && grep -qx "$recipe" "$stamp" && outputs_present; then
  echo "googletest for $triple up to date ($(grep -v '^recipe' "$stamp" | xargs))"
  exit 0
fi

who=windows/gtest.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/apt.sh"
compiler_package=g++-mingw-w64-${triple%%-*}-posix
compiler_package=${compiler_package/x86_64/x86-64}
apt_install_missing googletest cmake "$compiler_package"
[ -f "$source/CMakeLists.txt" ] || { echo "no GoogleTest sources in $source" >&2; exit 1; }
version=$(dpkg-query -W -f='${Version}' googletest)

rm -rf "$work" "$stamp"
mkdir -p "$work"
cmake -S "$source" -B "$work" -Wno-dev \
  -DCMAKE_SYSTEM_NAME=Windows \
  -DCMAKE_C_COMPILER="$triple-gcc-posix" -DCMAKE_CXX_COMPILER="$triple-g++-posix" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
  -DBUILD_SHARED_LIBS=OFF -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON > "$work.log" 2>&1 \
  || { tail -20 "$work.log" >&2; exit 1; }
cmake --build "$work" -j"$jobs" >> "$work.log" 2>&1 || { grep -i error "$work.log" | tail -20 >&2; exit 1; }
cmake --install "$work" >> "$work.log" 2>&1 || { tail -20 "$work.log" >&2; exit 1; }
outputs_present || { echo "missing outputs in $prefix" >&2; exit 1; }
printf 'googletest %s\n%s\n' "$version" "$recipe" > "$stamp"
echo "googletest $version for $triple in $prefix"
