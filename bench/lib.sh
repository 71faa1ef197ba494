# Shared by the benchmark scripts, sourced from the repository root.
# The benchmark build: Release, without the app and the tests, configured once.
BUILD=build/bench

# Configures the benchmark build if it is not there yet and builds the named targets
# (JOBS=n at a time, as the other build scripts take it).
build_bench_targets() {
  if [[ ! -f $BUILD/build.ninja ]]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVORLANE_BUILD_APP=OFF -DVORLANE_BUILD_TESTS=OFF -DVORLANE_BUILD_BENCH=ON
  fi
  cmake --build "$BUILD" --parallel "${JOBS:-$(nproc)}" --target "$@"
}

# Runs a command and prints its peak resident size in kB, as the kernel counts it for
# the process (GNU time's %M): the one way the drivers measure memory. The command's
# output is thrown away, or written to the file named after -o.
peak_rss() {
  local output=/dev/null counted
  if [[ $1 == -o ]]; then
    output=$2
    shift 2
  fi
  counted=$(mktemp)
  if ! /usr/bin/time -f %M -o "$counted" "$@" >"$output" 2>&1; then
    echo "failed: $*" >&2
    rm -f "$counted"
    return 1
  fi
  cat "$counted"
  rm -f "$counted"
}
