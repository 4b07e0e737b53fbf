#!/usr/bin/env bash
# Installs the dependencies, builds Corvane with warnings as errors and runs
# every test (unit, GL and end-to-end; the tests start the virtual display and
# audio servers they need themselves).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
