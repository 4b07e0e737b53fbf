#!/usr/bin/env bash
# Installs the dependencies, builds Corvane with warnings as errors and runs
# every test: unit, GL and end-to-end (each test starts and stops the virtual
# display and audio servers it needs), then the evidence run: sanitizer
# builds, soak and fault scripts against the real program, and a bounded
# fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
CORVANE_BUILD=build bash tests/evidence.sh
