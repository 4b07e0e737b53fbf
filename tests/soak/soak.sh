#!/usr/bin/env bash
# Soak: the program runs for SOAK_S seconds (60) on a signal that changes every
# four seconds (tone, noise, clicks, silence, full-scale square), under a JACK
# dummy server. Guards the audio pace, the absence of over/underflows and that
# private memory stays flat once the first seconds are over.
#
# Usage: tests/soak/soak.sh CORVANE_BINARY TOOLS_DIR
# Passes when: no "Stream over/underflow detected." is printed; frames come at
# the audio's pace (21.53 a second: 20.5 to 22.5 over the run, no 5 s window
# under 19.5); resident anonymous memory's low point in the last 15 s is at
# most MEM_SLACK_KB (1024) above its low point from 10 s to 25 s, each read
# ten times a second (private memory with Mesa's clean code pages is printed
# but not judged: whether those count as private depends on other processes
# mapping the same library); q ends the program with status 1. The program
# runs with a fixed malloc mmap threshold (below).
set -euo pipefail
. "$(dirname "$0")/../../scripts/lib.sh"

bin=$1
tools=$2
soak_s=${SOAK_S:-60}
slack_kb=${MEM_SLACK_KB:-1024}

ev_tmpdir
ev_traps
ev_build_tools "$tools"
ev_start_xvfb
ev_start_jackd "cvsoak$$"
# glibc's malloc raises its mmap threshold each time a large mmapped block is
# freed, so Mesa's per-frame buffers move from mmap to the heap over the first
# minutes and anonymous memory climbs in steps of about a megabyte without any
# leak. A fixed threshold keeps its floor what the program
# holds on to.
export MALLOC_MMAP_THRESHOLD_=131072
ev_start_corvane "$bin"
ev_play sine:4:440:0.5 noise:4:0.3 clicks:4:0.25:0.9 silence:4 square:4:200:1.0

fail=0
prev_swaps=$(ev_swaps)
prev_t=$(date +%s.%N)
printf '%6s %8s %8s %10s %10s\n' "t/s" "frames" "fps" "priv KiB" "low anon"
rows=()
# Resident anonymous memory now, KiB: a counter the kernel keeps, so reading
# it often does not slow the program (smaps_rollup walks its page tables).
# The file is read whole: bash's read goes back and reads again where a line
# ended, and a /proc file made again in between tears the line.
anon_kb() {
  local s
  s=$(<"/proc/$EV_PID/status")
  s=${s#*RssAnon:}
  echo $((${s%%kB*}))
}
start_us=${EPOCHREALTIME/./}
for ((t = 5; t <= soak_s; t += 5)); do
  # Mesa holds a frame-sized buffer (about 1.9 MB at 800x600) for part of
  # each frame, so a single reading lands on either side of it: the window's
  # figure is its lowest of readings ten times a second.
  anon=
  while ((${EPOCHREALTIME/./} < start_us + t * 1000000)); do
    ev_alive "$EV_PID" || { echo "FAIL: the program ended at about ${t} s" >&2; exit 1; }
    a=$(anon_kb)
    if [ -z "$anon" ] || ((a < anon)); then anon=$a; fi
    sleep 0.1
  done
  swaps=$(ev_swaps)
  now=$(date +%s.%N)
  priv=$(ev_private_kb "$EV_PID")
  fps=$(awk -v a="$prev_swaps" -v b="$swaps" -v t0="$prev_t" -v t1="$now" 'BEGIN { printf "%.2f", (b - a) / (t1 - t0) }')
  printf '%6d %8d %8s %10d %10d\n' "$t" "$swaps" "$fps" "$priv" "$anon"
  rows+=("$t $swaps $now $fps $anon")
  prev_swaps=$swaps
  prev_t=$now
done

ev_keys q
ev_wait_exit "$EV_PID" 10

verdict=$(printf '%s\n' "${rows[@]}" | awk -v slack="$slack_kb" '
  { t[NR] = $1; s[NR] = $2; w[NR] = $3; f[NR] = $4; d[NR] = $5; n = NR }
  END {
    bad = 0
    rate = (s[n] - s[1]) / (w[n] - w[1])
    printf "frames per second over the run: %.2f\n", rate
    if (rate < 20.5 || rate > 22.5) { print "FAIL: frames not at the audio pace"; bad = 1 }
    for (i = 2; i <= n; i++) if (f[i] < 19.5) { printf "FAIL: %.2f frames a second in the window ending at %d s\n", f[i], t[i]; bad = 1 }
    # Mesa takes and returns memory as it goes, so compare floors: the
    # lowest reading of the last three against the lowest from 10 s to 25 s.
    early = -1; late = -1
    for (i = 1; i <= n; i++) if (t[i] >= 10 && t[i] <= 25 && (early < 0 || d[i] < early)) early = d[i]
    for (i = n - 2; i <= n; i++) if (i >= 1 && (late < 0 || d[i] < late)) late = d[i]
    printf "Resident anonymous memory, lowest of the last 15 s against lowest of 10-25 s: %+d KiB (allowed %d)\n", late - early, slack
    if (late - early > slack) { print "FAIL: private memory grows"; bad = 1 }
    print bad ? "bad" : "good"
  }')
printf '%s\n' "$verdict" | sed '$d'
[ "$(printf '%s\n' "$verdict" | tail -n1)" = good ] || fail=1

if grep -q "Stream over/underflow detected." "$EV_TMP/corvane.out"; then
  echo "FAIL: $(grep -c "Stream over/underflow detected." "$EV_TMP/corvane.out") over/underflow messages"
  fail=1
else
  echo "no over/underflow message"
fi
if [ "$EV_RC" != 1 ]; then
  echo "FAIL: exit status $EV_RC after q (expected 1)"
  fail=1
fi
[ "$fail" = 0 ] && echo "soak: PASS" || echo "soak: FAIL"
exit "$fail"
