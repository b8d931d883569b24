# Sourced by the tools: the one build tree they and the test command's plain pass share, and
# how it is configured and built. Needs $top, the project's folder.
#   JOBS=N   build parallelism (default: the cores)
tree="$top/build/main"
jobs=${JOBS:-$(nproc)}
case "$jobs" in
  ''|*[!0-9]*|0) echo "JOBS must be a positive number, not '$jobs'" >&2; exit 2 ;;
esac
# Line tables only: backtraces keep their lines, the build stays short.
tree_flags="-O2 -g1 -DNDEBUG"
tree_options=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVETOR_WERROR=ON
              "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$tree_flags" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$tree_flags")

# Configures the tree when it is new or was configured otherwise; after that, ninja reruns cmake
# itself when a CMakeLists.txt changes, so a tool's call costs no configure.
configure_tree() {
  local stamp="$tree/.configured-with" wanted
  wanted=$(printf '%s\n' "${tree_options[@]}")
  if [ -f "$tree/build.ninja" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$wanted" ]; then
    return 0
  fi
  # A first configure on a new machine installs what the build needs.
  bash "$top/tools/deps.sh" >&2
  echo "configuring ${tree#"$top"/}" >&2
  cmake -S "$top" -B "$tree" "${tree_options[@]}" >/dev/null
  printf '%s\n' "$wanted" > "$stamp"
}

# build_targets [target...]: builds what is named (everything when nothing is), showing progress
# on standard error; an up-to-date target prints nothing.
build_targets() {
  configure_tree
  if [ $# -gt 0 ]; then
    # ninja itself: its no-op takes a fraction of a second, cmake --build's adds to it.
    ninja -C "$tree" -j "$jobs" "$@" | awk -v what="$*" -v where="${tree#"$top"/}" '
      /^ninja: (Entering directory|no work to do)/ || /Re-checking globbed directories/ { next }
      { if (!said++) print "building " what " in " where; print; fflush() }' >&2
  else
    cmake --build "$tree" -j "$jobs"
  fi
}
