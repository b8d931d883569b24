#!/usr/bin/env bash
# Builds the system as Windows binaries with mingw-w64: HalvetorService.exe and Morvane.dll as
# 32-bit programs, Skarvel.dll as a 64-bit one, in build/windows/. The 64-bit build also makes a
# 64-bit service program and device library (build/windows-x86_64/bin) for a Wine that runs
# only 64-bit programs. Checks each binary's format and its exports.
#   JOBS=N                 build parallelism (default: the cores)
#   ALLOW_OLDER_SOURCES=0  refuse an older source package of expat or OpenSSL; by default the
#                          newest that can be fetched is built, and an older one is named at the end
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
case "${1:-}" in
  "") ;;
  -h|--help) echo "usage: bash tools/windows/build.sh"; sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
  *) echo "usage: bash tools/windows/build.sh   (no arguments; --help for more)" >&2; exit 2 ;;
esac
jobs=${JOBS:-$(nproc)}
case "$jobs" in
  ''|*[!0-9]*|0) echo "JOBS must be a positive number, not '$jobs'" >&2; exit 2 ;;
esac
export JOBS=$jobs

for triple in i686-w64-mingw32 x86_64-w64-mingw32; do
  bash tools/windows/deps.sh "$triple"
done

for arch in i686 x86_64; do
  dir=build/windows-$arch
  # A tree that an older version of this script made with another generator starts anew.
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  cmake -G Ninja -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-$arch.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVETOR_WERROR=ON >/dev/null
  cmake --build "$dir" -j "$jobs"
done

out=build/windows
mkdir -p "$out"
cp build/windows-i686/bin/HalvetorService.exe build/windows-i686/bin/Morvane.dll \
   build/windows-x86_64/bin/Skarvel.dll "$out/"

# expect_format <file> <text that file(1) must print>
expect_format() {
  local described
  described=$(file -b "$1")
  case "$described" in
    "$2"*) echo "$1: $described" ;;
    *) echo "$1: expected $2, got: $described" >&2; exit 1 ;;
  esac
}
# expect_exports <objdump> <binary> <module definition file, or - for none>
expect_exports() {
  local wanted actual
  wanted=$([ "$3" = - ] || sed -n '/^EXPORTS/,$p' "$3" | sed '1d; s/^ *//; /^$/d' | sort)
  actual=$("$1" -p "$2" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
           sed -n 's/^\t\[ *[0-9]*\] //p' | sort)
  if [ "$wanted" != "$actual" ]; then
    echo "$2: exports differ from ${3}:" >&2
    diff <(echo "$wanted") <(echo "$actual") >&2 || true
    exit 1
  fi
  echo "$2: $(echo -n "$actual" | grep -c . || true) exports, as listed"
}

expect_format "$out/HalvetorService.exe" "PE32 executable (console) Intel 80386"
expect_format "$out/Morvane.dll" "PE32 executable (DLL)"
expect_format "$out/Skarvel.dll" "PE32+ executable (DLL)"
expect_exports i686-w64-mingw32-objdump "$out/HalvetorService.exe" -
expect_exports i686-w64-mingw32-objdump "$out/Morvane.dll" virtual_devices/Morvane.def
expect_exports x86_64-w64-mingw32-objdump "$out/Skarvel.dll" desktop_duplication/Skarvel.def
expect_exports x86_64-w64-mingw32-objdump build/windows-x86_64/bin/Morvane.dll virtual_devices/Morvane.def

# The sources the libraries were built from, the same for both targets, and any older one.
summary=()
for triple in i686-w64-mingw32 x86_64-w64-mingw32; do
  summary+=("$(grep -E '^(expat|openssl) ' "build/windows-deps/$triple/.stamp" | paste -sd, | sed 's/,/, /g')")
  echo "$triple libraries: ${summary[-1]}"
  sed -n 's/^older source: /  older source: /p' "build/windows-deps/$triple/.stamp"
done
if [ "${summary[0]}" != "${summary[1]}" ]; then
  echo "the two targets' libraries come from different sources; remove build/windows-deps to build both anew" >&2
  exit 1
fi
