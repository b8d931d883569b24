#!/usr/bin/env bash
# Builds static expat and OpenSSL libcrypto for a mingw-w64 target from Debian's source packages
# (Debian ships neither for mingw). Run as root on Debian 12; a second run with the result in
# place does nothing.
#   usage: bash tools/windows/deps.sh i686-w64-mingw32|x86_64-w64-mingw32
# Result: build/windows-deps/<triple>/{include,lib}. Consumers define XML_STATIC and link
# libcrypto.a with the libraries listed in lib/libcrypto.libs.
# It builds from the newest source package the mirror gives; an older one, taken when the newest
# cannot be fetched, is named in the stamp (and the build's summary), and each later run tries
# the newest again. ALLOW_OLDER_SOURCES=0 refuses an older one.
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

# The stamp's libraries are current when this recipe built them from the sources extracted now,
# all of them the newest; with an older one, the run tries the newest again.
stamp_current() {
  [ -f "$stamp" ] && grep -qx "$recipe" "$stamp" && outputs_present || return 1
  local p dir
  for p in expat openssl; do
    dir=$(source_dir "$p" 2>/dev/null) || return 1
    grep -qx "$p $(package_version "$dir")" "$stamp" || return 1
  done
}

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

who=windows/deps.sh
source "$top/tools/lib/apt.sh"

install_packages() {
  apt_install_missing dpkg-dev g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix make perl cmake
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

# The versions of a source package that the mirror lists, newest first.
listed_versions() {
  apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -urV
}

# Fetches one version into a folder of its own and, once it is complete, puts it in place of
# the package's extracted source.
fetch_version() {  # fetch_version <package> <version>
  local into="$src/.fetch-$1" old
  rm -rf "$into"
  mkdir -p "$into"
  if ! (cd "$into" && apt_get source -q "$1=$2") >&2; then
    rm -rf "$into"
    return 1
  fi
  old=$(source_dir "$1" 2>/dev/null) && rm -rf "$old"
  rm -f "$src/$1"_*
  mv "$into"/* "$src/"
  rm -rf "$into"
}

# The newest source that can be had: the listed versions from the newest down, each fetched
# unless it is extracted already, none older than the extracted one.
take_source() {  # take_source <package>
  local have="" dir version
  dir=$(source_dir "$1" 2>/dev/null) && have=$(package_version "$dir")
  for version in $(listed_versions "$1"); do
    [ -z "$have" ] || dpkg --compare-versions "$version" gt "$have" || return 0
    # A version the mirror refused within the hour is not asked for again (one build runs this
    # once per target).
    local refused="$src/.refused-$1_$version"
    if [ -n "$have" ] && [ -n "$(find "$refused" -mmin -60 2>/dev/null)" ]; then
      continue
    fi
    if fetch_version "$1" "$version"; then
      rm -f "$refused"
      return 0
    fi
    touch "$refused"
    echo "$1 $version could not be fetched" >&2
  done
  [ -n "$have" ] && return 0
  echo "$who: could not fetch any source package of $1 (the mirror lists: $(listed_versions "$1" | xargs))" >&2
  return 1
}

fetch_sources() {
  mkdir -p "$src"
  if ! have_deb_src; then
    write_deb_src
    apt_update "fetching the sources of expat and OpenSSL" || exit 1
  fi
  take_source expat
  take_source openssl
}

# "older source: ..." for each extracted source older than the newest the mirror lists.
older_sources() {
  local p dir have newest
  for p in expat openssl; do
    dir=$(source_dir "$p")
    have=$(package_version "$dir")
    newest=$(listed_versions "$p" | head -1)
    [ -z "$newest" ] || [ "$have" = "$newest" ] ||
      echo "older source: $p $have instead of $newest (the newest could not be fetched)"
  done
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
older=$(older_sources)
if [ -n "$older" ]; then
  echo "$older" | sed 's/^older source: /warning: building from an older source: /' >&2
  if [ "${ALLOW_OLDER_SOURCES:-1}" = 0 ]; then
    echo "$who: ALLOW_OLDER_SOURCES=0 refuses them; fix the mirror, or remove $src to fetch again" >&2
    exit 1
  fi
fi
if stamp_current; then
  echo "windows deps for $triple up to date ($(grep -v '^recipe' "$stamp" | xargs))"
  exit 0
fi
rm -f "$stamp"
step "expat $expat_version for $triple"; build_expat "$expat_dir"; step_done
step "openssl $openssl_version libcrypto for $triple"; build_openssl "$openssl_dir"; step_done
step "link test"; link_test; step_done
outputs_present || { echo "missing outputs in $prefix" >&2; exit 1; }
# The stamp names the versions and any older source.
{
  printf 'expat %s\nopenssl %s\n' "$expat_version" "$openssl_version"
  [ -z "$older" ] || printf '%s\n' "$older"
  printf '%s\n' "$recipe"
} > "$stamp"
echo "windows deps for $triple in $prefix (total $((SECONDS - total_start)) s)"
