#!/usr/bin/env bash
# Guards that the tests which run corvane-analyse as another user (nobody)
# do not depend on where the checkout and the build tree lie: builds the
# program and those tests in a build tree under a folder only its owner may
# enter (mode 0700, as /root and mktemp -d folders are) and runs them there.
# A few seconds of building: the file tools only, without the live program.
#
# Usage: tests/cli/private_tree.sh [JOBS]
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${1:-$(nproc)}
top=$(mktemp -d "${TMPDIR:-/tmp}/corvane-private.XXXXXX")
trap 'rm -rf "$top"' EXIT
chmod 700 "$top"
build=$top/build
quiet() {  # quiet LOG COMMAND...: runs the command, shows its log only if it fails
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; echo "private_tree.sh: failed: $*" >&2; return 1; }
}
quiet "$top/configure.log" cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_WERROR=ON -DCORVANE_APP=OFF -DCORVANE_BENCH=OFF
quiet "$top/build.log" cmake --build "$build" -j "$jobs" --target cli_errors_e2e_test
echo "private_tree.sh: corvane-analyse's error tests from $build ($(stat -c %a "$top") folder, as $(id -un))"
"$build/tests/cli/cli_errors_e2e_test" --gtest_brief=1
