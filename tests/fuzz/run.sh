#!/usr/bin/env bash
# Builds the libFuzzer target with clang (address and undefined-behaviour
# sanitizers) in build-fuzz and runs it for a bounded time on the seed corpus.
#
# Usage: tests/fuzz/run.sh [SECONDS]   (default 60; JOBS sets the build's parallelism)
# New inputs go to build-fuzz/corpus (the committed tests/fuzz/corpus is only
# read); a failing input is written to build-fuzz/artifacts/. Exits non-zero
# when the build fails or the fuzzer finds a failure.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
secs=${1:-60}
jobs=${JOBS:-$(n=$(nproc); echo $((n > 6 ? 6 : n)))}
dir=$root/build-fuzz
san="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

mkdir -p "$dir"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link $san" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $san" >"$dir/configure.log" 2>&1 ||
  { cat "$dir/configure.log" >&2; exit 1; }
cmake --build "$dir" -j "$jobs" --target corvane_shell
clang++ -std=c++17 -O1 -g -ffp-contract=off -fno-fast-math -Wall -Wextra \
  -fsanitize=fuzzer $san -I"$root" \
  tests/fuzz/corvane_fuzz.cpp \
  "$dir/app/libcorvane_shell.a" "$dir/model/libcorvane_model.a" "$dir/dsp/libcorvane_dsp.a" \
  $(pkg-config --libs rtaudio) -lglut -lGLU -lGL -lpthread \
  -o "$dir/corvane_fuzz"

mkdir -p "$dir/corpus" "$dir/artifacts"
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$dir/corvane_fuzz" -max_total_time="$secs" -timeout=20 -rss_limit_mb=2048 -max_len=4096 \
  -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
  "$dir/corpus" tests/fuzz/corpus
