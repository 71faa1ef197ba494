# Shared by the build, run and test scripts.

JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# Paths relative to the checkout in ccache's keys, so that the separate build
# folders (release, gallery, the update test's) share one cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}

# The web build is skipped when nothing it reads has changed since the last one.
build_web() {
  local stamp=build/web-inputs.sha256 want
  want=$( { git ls-files -co --exclude-standard -- web packages package.json package-lock.json 2>/dev/null \
            | grep -v '^web/dist/' | sort | xargs -d '\n' sha256sum 2>/dev/null; env | grep '^FEATURE_' | sort || true; } \
          | sha256sum | cut -d' ' -f1)
  if [[ -f web/dist/index.html && -f $stamp && "$(cat "$stamp")" == "$want" ]]; then
    return 0
  fi
  npm run --silent build:web
  mkdir -p build && echo "$want" >"$stamp"
}

# The interface's switches that the gallery build turns on: the features still
# behind a switch are tried end to end there. The product build never sets them.
GALLERY_FEATURES=(FEATURE_FORM_FILL=1 FEATURE_ESIGN=1)

# The component gallery: the interface plus a gallery page, embedded into a
# separate build of the app (build/gallery) that only the end-to-end tests use.
build_gallery() {
  local stamp=build/gallery-inputs.sha256 want
  want="$(cat build/web-inputs.sha256 2>/dev/null) ${GALLERY_FEATURES[*]}"
  if [[ ! -f web/dist-gallery/gallery.html || ! -f $stamp || "$(cat "$stamp")" != "$want" ]]; then
    env "${GALLERY_FEATURES[@]}" npm run --silent build --workspace web -- --mode gallery --outDir dist-gallery
    echo "$want" >"$stamp"
  fi
  configure_and_build build/gallery Release -DVORLANE_BUILD_TESTS=OFF -DVORLANE_WEB_DIST="$PWD/web/dist-gallery"
}

# configure_and_build <build dir> <build type> [cmake options…]
configure_and_build() {
  local dir=$1 type=$2
  shift 2
  if [[ ! -f $dir/build.ninja ]]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
  fi
  cmake --build "$dir" --parallel "$JOBS"
}

# The Release app with AddressSanitizer (build/asan/vorlane), which the soak case
# of the end-to-end suite drives.
build_asan_app() {
  if [[ ! -f build/asan/build.ninja ]]; then
    cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLANE_SANITIZE=address \
      -DVORLANE_BUILD_TESTS=OFF
  fi
  cmake --build build/asan --parallel "$JOBS" --target vorlane
}
