#!/usr/bin/env bash
# Installs the dependencies, checks the sources' format, builds Corvane with
# warnings as errors and runs every test: unit, GL and end-to-end (each test
# starts and stops the virtual display and audio servers it needs), a pip
# install of the Python package into a fresh virtual environment, and the
# tests that change user once more from a build tree under a private (0700)
# folder; then builds the Debian package, checks
# it with lintian, installs it with apt, checks the installed programs and
# removes the package again; then the evidence run: sanitizer builds, soak
# and fault scripts against the real program, and a bounded fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each part says how long it took, for docs/testing.md's table.
timed() {
  local what=$1 t0=$SECONDS
  shift
  "$@"
  echo "$what: $((SECONDS - t0)) s"
}

timed setup bash scripts/setup.sh run test
timed "format check" bash scripts/check_format.sh
jobs=$(nproc)
timed build bash -c "cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON && cmake --build build -j $jobs"
timed "unit, GL and end-to-end tests" ctest --test-dir build --output-on-failure -j "$jobs"
timed "pip install into a virtual environment" bash tests/python/venv_install.sh
timed "private tree" bash tests/cli/private_tree.sh "$jobs"

t0=$SECONDS
JOBS=$jobs bash scripts/package.sh build-deb
bash scripts/check_package.sh build-deb/corvane_*.deb build-deb/python3-corvane_*.deb
echo "package: built, linted, installed, checked and removed in $((SECONDS - t0)) s"

CORVANE_BUILD=build bash tests/evidence.sh
