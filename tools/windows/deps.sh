#!/usr/bin/env bash
# Builds static expat and OpenSSL libcrypto for a mingw-w64 target from Debian's source packages
# (Debian ships neither for mingw). Run as root on Debian 12; a second run with the result in
# place does nothing.
#   usage: bash tools/windows/deps.sh i686-w64-mingw32|x86_64-w64-mingw32
# Result: build/windows-deps/<triple>/{include,lib}. Consumers define XML_STATIC and link
# libcrypto.a with the libraries listed in lib/libcrypto.libs.
set -euo pipefail

triple="${1:-}"
case "$triple" in
  i686-w64-mingw32) openssl_target=mingw ;;
  x86_64-w64-mingw32) openssl_target=mingw64 ;;
  *) echo "usage: $0 i686-w64-mingw32|x86_64-w64-mingw32" >&2; exit 2 ;;
esac

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
root="$top/build/windows-deps"
src="$root/src"
prefix="$root/$triple"
work="$root/build/$triple"
stamp="$prefix/.stamp"
cc="$triple-gcc-posix"
jobs="${JOBS:-$(nproc)}"

outputs=(include/expat.h include/expat_external.h include/openssl/evp.h include/openssl/configuration.h
         lib/libexpat.a lib/libcrypto.a lib/libcrypto.libs)

outputs_present() {
  local f
  for f in "${outputs[@]}"; do [ -e "$prefix/$f" ] || return 1; done
}

# A changed recipe (this script) builds again.
recipe="recipe $(sha256sum "${BASH_SOURCE[0]}" | cut -c1-16)"
if [ -f "$stamp" ] && grep -q '^older source: ' "$stamp" && [ "${ALLOW_OLDER_SOURCES:-0}" != 1 ]; then
  # The same answer with the libraries built as without them.
  echo "the windows deps for $triple were built from older sources:" >&2
  sed -n 's/^older source: /  /p' "$stamp" >&2
  echo "take them with ALLOW_OLDER_SOURCES=1, or remove $root to fetch the newest" >&2
  exit 1
fi
if [ -f "$stamp" ] && grep -qx "$recipe" "$stamp" && outputs_present; then
  echo "windows deps for $triple up to date ($(grep -v '^recipe' "$stamp" | xargs))"
  exit 0
fi

step_start=0
step() {
  step_start=$SECONDS
  echo "== $*"
}
step_done() {
  echo "   done in $((SECONDS - step_start)) s"
}

show_errors() {
  echo "failed, see $1:" >&2
  { grep -iE 'error|unsupported|fail' "$1" || tail -20 "$1"; } | cut -c1-300 | tail -20 >&2
}

apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
}

# The lists lock has no timeout option, and another apt-get may hold it for a while.
apt_update() {
  local try
  for try in $(seq 60); do
    apt_get update -q && return 0
    echo "apt-get update failed (try $try), retrying in 10 s" >&2
    sleep 10
  done
  return 1
}

install_packages() {
  local packages=(dpkg-dev g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix make perl cmake)
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    apt_update
    apt_get install -y -q "${missing[@]}"
  fi
}

have_deb_src() {
  grep -qsE '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list && return 0
  grep -qsiE '^Types:.*\bdeb-src\b' /etc/apt/sources.list.d/*.sources
}

# Mirrors every binary stanza of the system's deb822 sources as a source stanza.
write_deb_src() {
  local from=/etc/apt/sources.list.d/debian.sources to=/etc/apt/sources.list.d/halvetor-src.sources
  [ -f "$from" ] || { echo "no $from to take source entries from; add deb-src entries by hand" >&2; exit 1; }
  awk '
    function flush() {
      if (binary && uris != "") {
        if (out++) print ""
        print "Types: deb-src"
        print uris; print suites; print comps
        if (signed != "") print signed
      }
      binary = 0; uris = suites = comps = signed = ""; field = ""
    }
    /^[[:space:]]*$/ { flush(); next }
    /^#/ { next }
    /^[[:space:]]/ { if (field == "signed") signed = signed "\n" $0; next }
    {
      name = tolower($1); field = ""
      if (name == "types:") binary = ($0 ~ /[[:space:]]deb([[:space:]]|$)/)
      else if (name == "uris:") uris = $0
      else if (name == "suites:") suites = $0
      else if (name == "components:") comps = $0
      else if (name == "signed-by:") { signed = $0; field = "signed" }
    }
    END { flush() }
  ' "$from" > "$to.tmp"
  [ -s "$to.tmp" ] || { rm -f "$to.tmp"; echo "no binary entries found in $from" >&2; exit 1; }
  mv "$to.tmp" "$to"
  echo "wrote $to"
}

# The one extracted source tree of a package, e.g. src/expat-2.5.0.
source_dir() {
  local dirs=()
  local d
  for d in "$src/$1"-[0-9]*/; do
    [ -f "$d/debian/changelog" ] && dirs+=("${d%/}")
  done
  [ ${#dirs[@]} -eq 1 ] || { echo "expected one extracted $1 source in $src, found ${#dirs[@]}" >&2; return 1; }
  echo "${dirs[0]}"
}

fetch_sources() {
  mkdir -p "$src"
  local need=() p
  for p in expat openssl; do
    source_dir "$p" > /dev/null 2>&1 || need+=("$p")
  done
  [ ${#need[@]} -eq 0 ] && { echo "   reusing extracted sources"; return 0; }
  if ! have_deb_src; then
    write_deb_src
    apt_update
  fi
  for p in "${need[@]}"; do fetch_source "$p"; done
}

# The newest source, which carries the security fixes. An older one only when asked for
# (ALLOW_OLDER_SOURCES=1), and then the choice is recorded and shown in the build's summary.
fetch_source() {
  local version newest=""
  for version in $(apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -rV); do
    [ -n "$newest" ] || newest="$version"
    if [ "$version" != "$newest" ] && [ "${ALLOW_OLDER_SOURCES:-0}" != 1 ]; then
      echo "$1 $newest, the newest source package, could not be fetched; $version is older." >&2
      echo "Fix the mirror, or build from the older one with ALLOW_OLDER_SOURCES=1." >&2
      return 1
    fi
    if (cd "$src" && apt-get source -q "$1=$version"); then
      if [ "$version" != "$newest" ]; then
        echo "ALLOW_OLDER_SOURCES=1: $1 $newest could not be fetched; using the older $version" >&2
        echo "$1 $version instead of $newest (ALLOW_OLDER_SOURCES=1)" >> "$src/older-sources"
      fi
      return 0
    fi
  done
  echo "could not fetch any source of $1" >&2
  return 1
}

package_version() {
  dpkg-parsechangelog -l "$1/debian/changelog" -S Version
}

build_expat() {
  local dir="$1" bld="$work/expat"
  rm -rf "$bld"
  mkdir -p "$work"
  # The release tree keeps the library one level down.
  [ -f "$dir/CMakeLists.txt" ] || dir="$dir/expat"
  cmake -S "$dir" -B "$bld" -Wno-dev \
    -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib \
    -DEXPAT_SHARED_LIBS=OFF \
    -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF \
    -DEXPAT_BUILD_FUZZERS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF > "$bld.log" 2>&1 || { show_errors "$bld.log"; exit 1; }
  # Debian's security patches test "XML_DTD == 1", as its autotools build defines it; the CMake
  # header defines it empty.
  sed -i 's/^#define XML_DTD$/#define XML_DTD 1/' "$bld/expat_config.h"
  cmake --build "$bld" -j"$jobs" >> "$bld.log" 2>&1 || { show_errors "$bld.log"; exit 1; }
  cmake --install "$bld" >> "$bld.log" 2>&1 || { show_errors "$bld.log"; exit 1; }
}

# Only AES-256-CBC through EVP is used; everything else that can go, goes, to keep the build short.
# no-asm: Debian's position-independence patch makes the x86 assembly emit an ELF-only directive
# that the COFF assembler rejects, and decrypting one small file needs no speed.
openssl_options=(
  no-asm no-shared no-module no-tests no-dso no-engine no-legacy no-autoload-config no-ui-console
  no-aria no-bf no-blake2 no-camellia no-cast no-chacha no-des no-dsa no-idea no-md4 no-mdc2
  no-ocb no-poly1305 no-rc2 no-rc4 no-rmd160 no-scrypt no-seed no-siphash no-siv no-sm2 no-sm3
  no-sm4 no-whirlpool no-cms no-cmp no-ct no-ocsp no-ts no-srp no-comp no-srtp no-async
  no-dtls no-psk no-nextprotoneg no-ec no-dh no-rfc3779
)

build_openssl() {
  local dir="$1" bld="$work/openssl"
  local extra=() opt
  # Newer releases know these; older ones reject unknown options.
  local known
  known="$(sed -n '/^my @disablables = (/,/^ *);/p' "$dir/Configure")"
  for opt in apps docs; do
    grep -q "\"$opt\"" <<< "$known" && extra+=("no-$opt")
  done
  rm -rf "$bld"
  mkdir -p "$bld"
  (
    cd "$bld"
    # CC is appended to the prefix: Debian names the posix-thread compiler <triple>-gcc-posix.
    perl "$dir/Configure" "$openssl_target" --cross-compile-prefix="$triple-" CC=gcc-posix \
      --prefix="$prefix" --libdir=lib "${openssl_options[@]}" "${extra[@]}" > configure.log 2>&1 \
      || { show_errors configure.log; exit 1; }
    { make -j"$jobs" build_generated && make -j"$jobs" libcrypto.a; } > make.log 2>&1 || { show_errors make.log; exit 1; }
  )
  mkdir -p "$prefix/include/openssl" "$prefix/lib"
  cp "$dir"/include/openssl/*.h "$prefix/include/openssl/"
  cp "$bld"/include/openssl/*.h "$prefix/include/openssl/"
  cp "$bld/libcrypto.a" "$prefix/lib/"
  # The system libraries a consumer links after libcrypto.a, as the build itself links them.
  sed -n 's/^\(CNF_\)\{0,1\}EX_LIBS *= *//p' "$bld/Makefile" | xargs > "$prefix/lib/libcrypto.libs"
  echo "   libcrypto.a needs: $(cat "$prefix/lib/libcrypto.libs")"
}

# Proves both libraries link for the target the way a consumer links them.
link_test() {
  local dir="$work/linktest"
  mkdir -p "$dir"
  cat > "$dir/t.c" <<'EOF'
#include <expat.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

int main(void) {
  static const unsigned char key[32], iv[16], in[16];
  unsigned char out[32];
  int n = 0, m = 0;
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  XML_Parser parser = XML_ParserCreate(NULL);
  int ok = ctx && parser && EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), NULL, key, iv) == 1 &&
           EVP_DecryptUpdate(ctx, out, &n, in, sizeof in) == 1;
  if (ok) EVP_DecryptFinal_ex(ctx, out + n, &m);
  OPENSSL_cleanse(out, sizeof out);
  EVP_CIPHER_CTX_free(ctx);
  XML_ParserFree(parser);
  return ok ? 0 : 1;
}
EOF
  # shellcheck disable=SC2046
  "$cc" -DXML_STATIC -I"$prefix/include" -o "$dir/t.exe" "$dir/t.c" \
    "$prefix/lib/libexpat.a" "$prefix/lib/libcrypto.a" $(cat "$prefix/lib/libcrypto.libs")
}

total_start=$SECONDS
step "packages"; install_packages; step_done
step "sources"; fetch_sources; step_done
expat_dir="$(source_dir expat)"
openssl_dir="$(source_dir openssl)"
expat_version="$(package_version "$expat_dir")"
openssl_version="$(package_version "$openssl_dir")"
# Sources extracted by an earlier run are held to the same rule as fetched ones.
check_newest() {  # check_newest <package> <extracted version>
  local newest
  newest=$(apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -rV | head -1)
  [ -z "$newest" ] || [ "$2" = "$newest" ] && return 0
  if [ "${ALLOW_OLDER_SOURCES:-0}" = 1 ]; then
    grep -qs "^$1 $2 " "$src/older-sources" || echo "$1 $2 instead of $newest (ALLOW_OLDER_SOURCES=1)" >> "$src/older-sources"
    return 0
  fi
  echo "the extracted source of $1 in $src is $2, older than the newest, $newest: remove it to fetch" \
       "the newest, or build from it with ALLOW_OLDER_SOURCES=1" >&2
  exit 1
}
check_newest expat "$expat_version"
check_newest openssl "$openssl_version"
rm -f "$stamp"
step "expat $expat_version for $triple"; build_expat "$expat_dir"; step_done
step "openssl $openssl_version libcrypto for $triple"; build_openssl "$openssl_dir"; step_done
step "link test"; link_test; step_done
outputs_present || { echo "missing outputs in $prefix" >&2; exit 1; }
# The stamp names the versions; an older source taken on request stays named in it.
{
  printf 'expat %s\nopenssl %s\n' "$expat_version" "$openssl_version"
  [ ! -f "$src/older-sources" ] || sed 's/^/older source: /' "$src/older-sources"
  printf '%s\n' "$recipe"
} > "$stamp"
echo "windows deps for $triple in $prefix (total $((SECONDS - total_start)) s)"
