#!/usr/bin/env bash
# The evidence run: sanitizer builds, soak and fault scripts, the bounded
# fuzz runs (the live program's path, sound files into the analysis core) and
# the check of every float's CSV text, one after another, with a short
# summary at the end.
#
# Usage: tests/evidence.sh
#   CORVANE_BUILD  build directory of the program the soak and fault scripts
#                  run (default build-e; configured and built here if needed)
#   FUZZ_S         seconds of fuzzing the live program's path (default 60)
#   FILE_FUZZ_S    seconds of fuzzing sound files into the analysis core
#                  (default 45)
#   JOBS           build parallelism (default: CPUs, at most 6)
# Every step runs even when an earlier one failed; logs go to
# $CORVANE_BUILD/evidence-logs. Exits 1 when any step failed.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${CORVANE_BUILD:-build-e}
case $build in /*) ;; *) build=$root/$build ;; esac
fuzz_s=${FUZZ_S:-60}
file_fuzz_s=${FILE_FUZZ_S:-45}
export JOBS=${JOBS:-$(n=$(nproc); echo $((n > 6 ? 6 : n)))}
logs=$build/evidence-logs
mkdir -p "$logs"

names=()
results=()
times=()
step() {
  local name=$1
  shift
  local t0=$SECONDS rc
  echo "=== $name"
  "$@" >"$logs/$name.log" 2>&1
  rc=$?
  names+=("$name")
  times+=($((SECONDS - t0)))
  if [ "$rc" = 0 ]; then
    results+=(PASS)
  else
    results+=("FAIL($rc)")
    tail -n 25 "$logs/$name.log"
  fi
  grep -E '^(frames per second|Private_Dirty|no over|exit statuses|reference shots|[a-z]+ +frames in the stretch|frames per second:|stat::number_of_executed_units|stat::average_exec_per_sec|corvane_fuzz: |corvane_file_fuzz: |compared [0-9]+ of|first difference|SUMMARY|[0-9]+% tests passed)' \
    "$logs/$name.log" | sed 's/^/    /'
}

build_program() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TESTS=OFF || return 1
  fi
  cmake --build "$build" -j "$JOBS" --target corvane
}

# Every float's CSV text against printf's, in a build of the analysis core
# and its tests alone (build-float), on all cores: about 10 minutes of CPU,
# under a minute on 15 cores. With fewer than 8 cores every 15th magnitude
# (odd, so that the low mantissa bits vary too) with both signs, unless
# CORVANE_FLOAT_STRIDE says otherwise (1: every float).
float_check() {
  local dir=$root/build-float
  local stride=${CORVANE_FLOAT_STRIDE:-$([ "$(nproc)" -ge 8 ] && echo 1 || echo 15)}
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_APP=OFF -DCORVANE_PYTHON=OFF \
    -DCORVANE_BENCH=OFF -DCORVANE_E2E=OFF >/dev/null || return 1
  cmake --build "$dir" -j "$JOBS" --target cli_csv_float_exhaustive || return 1
  "$dir/tests/cli/cli_csv_float_exhaustive" "$stride"
}

program=$build/app/corvane
tools=$build/evidence-tools

step asan-ubsan bash tests/sanitize.sh asan
step tsan-e2e bash tests/sanitize.sh tsan
step build build_program
step soak bash tests/soak/soak.sh "$program" "$tools"
step cycles bash tests/soak/cycles.sh "$program" "$tools"
step server-death bash tests/soak/server_death.sh "$program" "$tools"
step extreme-input bash tests/soak/extreme_input.sh "$program" "$tools"
step fuzz bash tests/fuzz/run.sh "$fuzz_s"
step file-fuzz bash tests/fuzz/run.sh "$file_fuzz_s" corvane_file_fuzz
step csv-floats float_check

echo
echo "evidence summary (logs in $logs)"
fail=0
for i in "${!names[@]}"; do
  printf '  %-14s %-9s %4d s\n' "${names[i]}" "${results[i]}" "${times[i]}"
  [ "${results[i]}" = PASS ] || fail=1
done
printf '  total %d s\n' "$SECONDS"
exit "$fail"
