#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers) in build-fuzz and runs one for a bounded time on its seed corpus.
#
# Usage: tests/fuzz/run.sh [SECONDS] [TARGET]   (default 60 s; JOBS sets the
# build's parallelism, FUZZ_BUILD another build directory than build-fuzz)
#   TARGET corvane_fuzz       (default) audio blocks and keys through the live
#                             program's callback, model and display frame;
#                             seeds tests/fuzz/corpus
#          corvane_file_fuzz  sound-file bytes through libsndfile into the
#                             analysis core; seeds tests/fuzz/file_corpus
# New inputs go to build-fuzz/corpus (corvane_fuzz) or build-fuzz/file_corpus
# (the committed seeds are only read); a failing input is written to
# build-fuzz/artifacts/ (prefixed file- for corvane_file_fuzz). Exits non-zero
# when the build fails or the fuzzer finds a failure.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
secs=${1:-60}
target=${2:-corvane_fuzz}
jobs=${JOBS:-$(n=$(nproc); echo $((n > 6 ? 6 : n)))}
dir=${FUZZ_BUILD:-$root/build-fuzz}
case $dir in /*) ;; *) dir=$root/$dir ;; esac
san="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
fuzz_flags=(-std=c++17 -O1 -g -ffp-contract=off -fno-fast-math -Wall -Wextra -fsanitize=fuzzer $san -I"$root")

case $target in
  corvane_fuzz) seeds=tests/fuzz/corpus corpus=$dir/corpus prefix=$dir/artifacts/ max_len=4096 ;;
  corvane_file_fuzz) seeds=tests/fuzz/file_corpus corpus=$dir/file_corpus prefix=$dir/artifacts/file- max_len=8192 ;;
  *) echo "run.sh: unknown target $target (corvane_fuzz or corvane_file_fuzz)" >&2; exit 2 ;;
esac

mkdir -p "$dir"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link $san" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $san" >"$dir/configure.log" 2>&1 ||
  { cat "$dir/configure.log" >&2; exit 1; }
if [ "$target" = corvane_fuzz ]; then
  cmake --build "$dir" -j "$jobs" --target corvane_shell
  # The live program's libraries from the top down, each before the ones it
  # uses, as a static link needs them.
  clang++ "${fuzz_flags[@]}" tests/fuzz/corvane_fuzz.cpp \
    "$dir/app/libcorvane_shell.a" "$dir/view/libcorvane_view.a" "$dir/engine/libcorvane_engine.a" \
    "$dir/comparison/libcorvane_comparison.a" "$dir/server/libcorvane_server.a" \
    "$dir/soundfile/libcorvane_soundfile.a" "$dir/analysis/libcorvane_analysis.a" "$dir/model/libcorvane_model.a" \
    "$dir/display_transform/libcorvane_display_transform.a" \
    $(pkg-config --libs rtaudio jack libpipewire-0.3 alsa sndfile libpng) -lglut -lGLU -lGL -lpthread -ldl \
    -o "$dir/corvane_fuzz"
else
  cmake --build "$dir" -j "$jobs" --target corvane_analysis
  clang++ "${fuzz_flags[@]}" tests/fuzz/corvane_file_fuzz.cpp \
    "$dir/analysis/libcorvane_analysis.a" "$dir/model/libcorvane_model.a" \
    $(pkg-config --cflags --libs sndfile) \
    -o "$dir/corvane_file_fuzz"
fi

mkdir -p "$corpus" "$dir/artifacts"
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$dir/$target" -max_total_time="$secs" -timeout=20 -rss_limit_mb=2048 -max_len="$max_len" \
  -print_final_stats=1 -artifact_prefix="$prefix" \
  "$corpus" "$seeds"
