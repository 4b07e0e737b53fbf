#!/usr/bin/env bash
# Frame pacing of the running program: display frames per second (counted at
# glutSwapBuffers by the preload library) with audio and the model at work,
# at shared.frameSkip 1, 2 and 5, and after the audio server is gone.
#
# Usage: bench/frame_pacing.sh [BUILD_DIR]   (default: build-e; MEASURE_S, 5)
#
# What to expect: shared.ready rises 44100 / (2048 k) times a second (21.53, 10.77,
# 4.31 for k = 1, 2, 5). A frame waits at most 101 sleeps of 1 ms, about
# 0.11 s with the sleeps' overshoot, so at k = 5, where the raises are 0.23 s
# apart, the wait gives up once or twice between raises and about 8 to 10
# frames are drawn a second, 4.3 of them on fresh audio. Without audio every
# frame waits the full 101 sleeps: about 8.5 to 10 a second.
# Exits 1 when a run failed or the program did not end with status 1 on 'q'.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

build=${1:-build-e}
measure_s=${MEASURE_S:-5}
corvane=${CORVANE_BIN:-$build/app/corvane}
[ -x "$corvane" ] || { echo "missing $corvane" >&2; exit 1; }

ev_tmpdir
ev_traps
ev_build_tools "$build/evidence-tools"
ev_start_xvfb
ev_start_jackd "cvpace$$"
ev_start_corvane "$corvane"
ev_play sine:1:1000:0.5 noise:1:0.1
sleep 2

fps1=$(ev_fps "$measure_s")
ev_keys minus
sleep 1
fps2=$(ev_fps "$measure_s")
ev_keys minus minus minus
sleep 1
fps5=$(ev_fps "$measure_s")
ev_keys r
sleep 1
fps1r=$(ev_fps "$measure_s")
ev_stop "$EV_JACKD_PID"
sleep 1
fps0=$(ev_fps "$measure_s")
ev_alive "$EV_PID" || { echo "the program ended when the audio server went away" >&2; exit 1; }
ev_keys q
ev_wait_exit "$EV_PID" 10

awk -v a="$fps1" -v b="$fps2" -v c="$fps5" -v d="$fps1r" -v e="$fps0" -v rc="$EV_RC" 'BEGIN {
  printf "frames per second (shared.ready raises per second in brackets)\n"
  printf "  shared.frameSkip 1            %7.2f  (21.53)\n", a
  printf "  shared.frameSkip 2            %7.2f  (10.77)\n", b
  printf "  shared.frameSkip 5            %7.2f  (4.31; the 0.1 s wait gives up in between)\n", c
  printf "  shared.frameSkip 1 after r    %7.2f  (21.53)\n", d
  printf "  audio server stopped          %7.2f  (0; every frame waits 101 sleeps)\n", e
  printf "  exit status after q      %7s\n", rc
}'
[ "$EV_RC" = 1 ]
