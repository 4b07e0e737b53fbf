#!/usr/bin/env bash
# Sanitizer builds: AddressSanitizer + UndefinedBehaviorSanitizer over the unit
# and GL tests, ThreadSanitizer over the end-to-end tests with audio flowing.
#
# Usage: tests/sanitize.sh [asan|tsan]...   (default: both)
# Build directories build-asan and build-tsan; JOBS sets the build's
# parallelism (default: the number of CPUs, at most 6). Warnings stay warnings
# here (GCC's -Wmaybe-uninitialized misfires inside <regex> and <functional>
# under -fsanitize=address); the normal build keeps -Werror. Exits non-zero
# when a build fails, a test fails or a sanitizer reports anything.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-$(n=$(nproc); echo $((n > 6 ? 6 : n)))}
steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(asan tsan)

configure() {  # configure DIR FLAGS [CMAKE_OPTION...]
  local dir=$1 flags=$2
  shift 2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BENCH=OFF -DCORVANE_WERROR=OFF "$@" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$flags" >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log" >&2; return 1; }
}

run_asan() {
  local dir=$root/build-asan
  mkdir -p "$dir"
  # The end-to-end tests run against the ThreadSanitizer build: not built here.
  configure "$dir" "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
    -DCORVANE_E2E=OFF
  cmake --build "$dir" -j "$jobs"
  # The shim and the suppressions go to a folder every user may enter, not
  # the build tree: one test runs corvane-analyse as user nobody, and the
  # checkout may lie under a private folder such as /root.
  local shared rc=0
  shared=$(mktemp -d /tmp/corvane-asan.XXXXXX)
  chmod 755 "$shared"
  { cc -O2 -shared -fPIC -o "$shared/keep_modules.so" tests/sanitize/keep_modules.c &&
    cp tests/sanitize/lsan.supp "$shared/" &&
    chmod 755 "$shared/keep_modules.so" && chmod 644 "$shared/lsan.supp"; } || rc=1
  # The shim is preloaded into every process the tests start (it only keeps
  # modules loaded), so the sanitizer runtime cannot come first in the list.
  # The Python tests are left to the normal build: Debian's python3 is not
  # built with the sanitizer, so its runtime comes in with the module, after
  # libraries (pandas, soundfile, Dask's) that allocate outside it, and
  # preloaded instead it fails its own check on a C++ exception thrown in
  # one of Python's threads.
  # Mesa's llvmpipe rasterizes on the main thread (LP_NUM_THREADS=0), as in
  # the ThreadSanitizer run: LeakSanitizer stops every thread under ptrace
  # at exit, and on a busy machine its tracer has crashed on the driver's
  # worker threads as they wound down, failing a GL test that had passed.
  [ "$rc" = 0 ] &&
    LP_NUM_THREADS=0 \
    LD_PRELOAD=$shared/keep_modules.so \
    ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1 \
    LSAN_OPTIONS=suppressions=$shared/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir "$dir" -LE 'e2e|python' --output-on-failure -j "$jobs" || rc=1
  rm -rf "$shared"
  return "$rc"
}

run_tsan() {
  local dir=$root/build-tsan
  mkdir -p "$dir"
  configure "$dir" "-fsanitize=thread"
  cmake --build "$dir" -j "$jobs" --target corvane e2e_tests jack_tap swapcount
  local logs=$dir/tsan-reports
  rm -rf "$logs"
  mkdir -p "$logs"
  # Any report ends the reporting process with status 66 and leaves a file.
  # One test at a time: under the sanitizer two tests at once can starve
  # each other's servers past a timeout on a two-core machine, and a failing
  # test is never run again.
  # Mesa's llvmpipe rasterizes on the main thread (LP_NUM_THREADS=0): its own
  # worker threads hand work over through futexes the sanitizer cannot see
  # and, on a busy machine, draw reports whose stacks lie wholly inside the
  # driver. The program's own threads (main, audio) are what is checked.
  LP_NUM_THREADS=0 \
  TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 log_path=$logs/report" \
    ctest --test-dir "$dir" -L e2e --output-on-failure -j 1
  if compgen -G "$logs/report*" >/dev/null; then
    echo "ThreadSanitizer reports:" >&2
    cat "$logs"/report* >&2
    return 1
  fi
}

for s in "${steps[@]}"; do
  case $s in
    asan) run_asan ;;
    tsan) run_tsan ;;
    *) echo "usage: $0 [asan|tsan]..." >&2; exit 2 ;;
  esac
done
