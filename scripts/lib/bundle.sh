# The self-contained install folder, shared by scripts/install and scripts/package.
# Needs common.sh.

APP_ID=com.dralix.vorlane

# from_caller <path>: a path the user gave, taken from the folder they ran the
# script in (the scripts themselves work from the checkout).
from_caller() {
  if [[ -z $1 || $1 == /* ]]; then
    printf '%s\n' "$1"
  else
    printf '%s\n' "$caller/$1"
  fi
}

# prepare_build [dir]: builds what an install needs and prints the build folder.
# Without a folder: the Release build of ./scripts/build (build/release). With
# one: that folder, configured by the caller (another version, an update host).
prepare_build() {
  local dir=${1:-}
  if [[ -z $dir ]]; then
    ./scripts/build >&2
    dir=build/release
  else
    [[ -f $dir/CMakeCache.txt ]] || { echo "$dir is not a configured build folder" >&2; return 1; }
    cmake --build "$dir" --parallel "$JOBS" --target vorlane vorlane-icons >&2
  fi
  (cd "$dir" && pwd)
}

# cache_value <build dir> <NAME>: a setting of the build, empty when unset.
cache_value() {
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt" | head -n 1
}

# build_version <build dir>: the version the build makes, from its marker.
build_version() {
  sed -n 's/.*"version":"\([^"]*\)".*/\1/p' "$1/packaging/vorlane-bundle.json"
}

# stage_bundle <build dir> <folder>: installs the self-contained install
# folder, marker included, into <folder>, which must not exist yet.
stage_bundle() {
  local build=$1 folder=$2
  [[ ! -e $folder ]] || { echo "$folder already exists" >&2; return 1; }
  cmake --install "$build" --prefix "$folder" --strip >/dev/null
  cmake --install "$build" --prefix "$folder" --component bundle >/dev/null
  [[ -x $folder/bin/vorlane && -f $folder/vorlane-bundle.json ]] ||
    { echo "the install of $build is incomplete: no bin/vorlane or vorlane-bundle.json" >&2; return 1; }
}
