#!/usr/bin/env bash
# The compiler launcher of the system's targets on Linux: runs the compile with the compiler's
# include tree (-H) and fails it when system code, the source or a header of the system's,
# includes a header that system code may not: it builds on Linux as against the real SDK.
#   system-includes.sh SETTINGS TARGET_FOLDER COMPILER ARGUMENTS...
# SETTINGS is a file of shell arrays written at configure time: system_folders (the system's
# code), platform_folders (the platform headers the system may use), search_folders (the
# compiler's own include folders) and allowed_names (the C++ library, the x86 intrinsics,
# expat).
set -uo pipefail
settings=$1 target_folder=$2
shift 2
# shellcheck source=/dev/null
source "$settings"

object="" source_file=""
previous=""
for argument in "$@"; do
  case "$previous" in
    -o) object=$argument ;;
    -c) source_file=$argument ;;
  esac
  previous=$argument
done

output=$(mktemp) tree=$(mktemp)
trap 'rm -f "$output" "$tree"' EXIT
"$@" -H 2> "$output"
status=$?
# The tree's lines (dots, a space, a path) and the list of headers without include guards that
# gcc adds go to the tree file; the diagnostics stay on standard error.
awk -v tree="$tree" '
  /^Multiple include guards may be useful for:$/ { guards = 1; next }
  /^\.+ / || (guards && !/:[0-9]+:/) { print > tree; next }
  { print > "/dev/stderr" }' "$output"
[ "$status" -eq 0 ] || exit "$status"

join() { local IFS=$'\n'; echo "$*"; }
violations=$(awk \
  -v main="$source_file" -v target="$target_folder" \
  -v systemList="$(join "${system_folders[@]}")" -v platformList="$(join "${platform_folders[@]}")" \
  -v searchList="$(join "${search_folders[@]}")" -v nameList="$(join "${allowed_names[@]}")" '
  function normal(path,   parts, n, i, out, k) {
    n = split(path, parts, "/")
    k = 0
    for (i = 1; i <= n; i++) {
      if (parts[i] == "" || parts[i] == ".") continue
      if (parts[i] == "..") { if (k > 0) k--; continue }
      out[++k] = parts[i]
    }
    path = ""
    for (i = 1; i <= k; i++) path = path "/" out[i]
    return path
  }
  function under(path, folders, count,   i) {
    for (i = 1; i <= count; i++)
      if (index(path, folders[i] "/") == 1) return 1
    return 0
  }
  # The name an include gives: the path inside the longest include folder that holds it.
  function spelled(path,   i, best, at) {
    best = ""
    for (i = 1; i <= searches; i++)
      if (index(path, searchFolder[i] "/") == 1 && length(searchFolder[i]) > length(best)) best = searchFolder[i]
    if (best != "") return substr(path, length(best) + 2)
    at = match(path, /.*\/include\//)
    return at ? substr(path, RLENGTH + 1) : path
  }
  function systemCode(path) { return path == main || under(path, systemFolder, systems) }
  function allowed(path,   name) {
    if (under(path, systemFolder, systems) || under(path, platformFolder, platforms)) return 1
    name = spelled(path)
    return (name in allowedName) || name ~ /^openssl\//
  }
  BEGIN {
    systems = split(systemList, systemFolder, "\n")
    systemFolder[++systems] = target
    platforms = split(platformList, platformFolder, "\n")
    searches = split(searchList, searchFolder, "\n")
    count = split(nameList, list, "\n")
    for (i = 1; i <= count; i++) allowedName[list[i]] = 1
    main = normal(main)
  }
  # clang lists the ignore lists of the sanitizers in the tree as well.
  /^\.+ / && !/\.txt$/ {
    depth = index($0, " ") - 1
    path = normal(substr($0, depth + 2))
    includer = depth == 1 ? main : stack[depth - 1]
    stack[depth] = path
    if (systemCode(includer) && !allowed(path))
      printf "%s includes <%s>, which system code may not include\n", includer, spelled(path)
  }' "$tree" | sort -u) || { echo "system-includes.sh: the include tree could not be read" >&2; exit 1; }
[ -z "$violations" ] && exit 0
echo "$violations" >&2
echo "System code includes only the C++ standard library, Windows SDK header names, platform/kit," \
     "platform/afx, the x86 intrinsics, expat and OpenSSL: POSIX headers are the platform's." >&2
# The object goes, so that the next build compiles the source again.
[ -z "$object" ] || rm -f "$object"
exit 1
