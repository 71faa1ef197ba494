# Shared by the benchmark scripts, sourced from the repository root.
# The benchmark build: Release, without the app and the tests, configured once.
BUILD=build/bench

# Configures the benchmark build if it is not there yet and builds the named targets.
build_bench_targets() {
  if [[ ! -f $BUILD/build.ninja ]]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVORLANE_BUILD_APP=OFF -DVORLANE_BUILD_TESTS=OFF -DVORLANE_BUILD_BENCH=ON
  fi
  cmake --build "$BUILD" --target "$@"
}
