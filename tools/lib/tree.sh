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

# Configures the tree once; a tree configured alike is taken as it is.
configure_tree() {
  cmake -G Ninja -S "$top" -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVETOR_WERROR=ON \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$tree_flags" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$tree_flags" \
        >/dev/null
}

# build_targets [target...]: builds what is named (everything when nothing is), showing progress.
build_targets() {
  configure_tree
  if [ $# -gt 0 ]; then
    echo "building $* in ${tree#"$top"/}" >&2
    cmake --build "$tree" -j "$jobs" --target "$@" >&2
  else
    cmake --build "$tree" -j "$jobs"
  fi
}
