#!/usr/bin/env bash
# Builds the Debian package corvane_<version>_<arch>.deb in BUILD_DIR (default
# build-deb) with Debian's build flags (dpkg-buildflags, all hardening
# features), and beside it python3-corvane_<version>_<arch>.deb, the Python
# module, when the build has it; then checks each with lintian: an error
# fails the build, warnings and notes are printed. The packages' paths are
# the last lines of the output, corvane's last.
#
# Usage: scripts/package.sh [BUILD_DIR]
#   JOBS  build parallelism (default: all cores)
# Needs the packages of scripts/setup.sh (dpkg-dev for dpkg-shlibdeps, lintian).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}
jobs=${JOBS:-$(nproc)}

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
cppflags=$(flags CPPFLAGS)
ldflags=$(flags LDFLAGS)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF -DCMAKE_STRIP="$(pwd)/packaging/strip.sh" \
  -DCORVANE_PYTHON_DIR=lib/python3/dist-packages \
  -DCMAKE_C_FLAGS="$(flags CFLAGS) $cppflags" -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log" >&2; exit 1; }
mv "$build.configure.log" "$build/configure.log"
cmake --build "$build" -j "$jobs"

rm -f "$build"/corvane_*.deb "$build"/python3-corvane_*.deb
(cd "$build" && cpack -G DEB) >"$build/cpack.log" 2>&1 || { cat "$build/cpack.log" >&2; exit 1; }
debs=("$build"/corvane_*.deb)
[ "${#debs[@]}" = 1 ] && [ -f "${debs[0]}" ] || { echo "package.sh: cpack made no single corvane_*.deb" >&2; exit 1; }
deb=$(cd "$(dirname "${debs[0]}")" && pwd)/$(basename "${debs[0]}")
all=()
for p in "$build"/python3-corvane_*.deb; do
  [ -f "$p" ] && all+=("$(cd "$(dirname "$p")" && pwd)/$(basename "$p")")
done
all+=("$deb")

for p in "${all[@]}"; do
  echo "lintian $(basename "$p"):"
  if ! lintian --fail-on error --display-info --tag-display-limit 0 "$p"; then
    echo "package.sh: lintian found errors in $p" >&2
    exit 1
  fi
done
printf '%s\n' "${all[@]}"
