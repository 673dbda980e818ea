#!/usr/bin/env bash
# Builds the Debian packages: tervane (the program with its translation, pictures, icons, desktop entry
# and manual page), libvarnak<N> and liboskel<N> (the libraries), tervane-dev (headers and CMake package
# files) and gimbal-sim (the simulator). The packages follow the install rules; see packaging/.
#
# Usage: scripts/package.sh [--build-dir DIR] [--output DIR]
#   --build-dir DIR  package this configured build tree as it is (for tests); without it a release build
#                    for /usr with the distribution's hardening flags is made in build/package
#   --output DIR     where the .deb files go (default build/packages)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

build_dir=""
output="$here/build/packages"
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=$(realpath "$2"); shift 2 ;;
    --output) output=$(realpath -m "$2"); shift 2 ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "package.sh: unknown argument $1 (try --help)" >&2; exit 2 ;;
  esac
done

if [ -z "$build_dir" ]; then
  "$here/scripts/install-deps.sh"
  build_dir="$here/build/package"
  # The flags a Debian build uses, with every hardening feature (fortify, stack protector, relro and
  # immediate binding); the preprocessor ones go with the compiler flags because CMake reads no CPPFLAGS.
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  # Given on the command line, not through the environment, so that they also reach an existing tree.
  cppflags=$(dpkg-buildflags --get CPPFLAGS)
  ldflags=$(dpkg-buildflags --get LDFLAGS)
  export CCACHE_BASEDIR="$here"
  cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
    -DTERVANE_BUILD_TESTS=OFF -DTERVANE_BUILD_BENCH=OFF
  cmake --build "$build_dir" -j "$(nproc)"
elif [ ! -f "$build_dir/CPackConfig.cmake" ]; then
  echo "package.sh: $build_dir is not a configured build tree" >&2
  exit 2
fi

# cpack installs every component into its own staging tree and builds one package from each.
staging="$output/.cpack"
rm -rf "$staging"
mkdir -p "$output"
rm -f "$output"/*.deb
(cd "$build_dir" && cpack -G DEB -B "$staging")
mv "$staging"/*.deb "$output"/
rm -rf "$staging"
ls -1 "$output"/*.deb
