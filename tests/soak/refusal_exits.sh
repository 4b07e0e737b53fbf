#!/usr/bin/env bash
# The refusal of a wrong buffer size, repeated: RUNS (200) times the program
# starts under a JACK dummy server running at a period of 1024, says that it
# needs 2048 frames per buffer and must end (its window, which shows the
# refusal, is closed with a key). Meanwhile the server is kept
# busy: a player client runs every period and CHURN (2) loops open and close
# clients without pause, so that the server's notifications reach the
# program while it closes its stream and exits.
#
# Usage: tests/soak/refusal_exits.sh CORVANE_BINARY TOOLS_DIR
# Passes when every run prints the refusal and ends with exit status 1 within
# LIMIT (30) seconds, with no sanitizer report. A run still alive after LIMIT
# seconds has the stacks of all its threads written to TOOLS_DIR/refusal-hangs
# (gdb or eu-stack) and is killed; the messages of every failed run are kept
# there too. A ThreadSanitizer build is run with the end-to-end tests'
# suppressions.
set -euo pipefail
. "$(dirname "$0")/../../scripts/lib.sh"

bin=$1
tools=$2
runs=${RUNS:-200}
churn=${CHURN:-2}
limit=${LIMIT:-30}

ev_tmpdir
ev_traps
mkdir -p "$tools"
hangs=$(cd "$tools" && pwd)/refusal-hangs
ev_start_xvfb
ev_start_jackd "cvref$$" 1024

export LP_NUM_THREADS=0
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-} suppressions=$EV_ROOT/tests/e2e/tsan.supp"
message="granted buffers of 1024 frames; corvane needs 2048 frames per buffer"

stacks() {
  if command -v gdb >/dev/null; then
    gdb -p "$1" -batch -ex 'info threads' -ex 'thread apply all bt' 2>&1
  elif command -v eu-stack >/dev/null; then
    eu-stack -p "$1" 2>&1
  else
    local t
    for t in /proc/"$1"/task/*; do
      echo "thread $(basename "$t") $(cat "$t/comm"): $(cat "$t/wchan" 2>/dev/null)"
    done
  fi
}

# One run: prints "status seconds" (status "hung" when it did not end).
# RtAudio opens its JACK clients under fixed names, which clash with another
# program's opening at the same moment on any server, so each run holds the
# end-to-end tests' start-up lock, as they do; here until the program ends,
# since a start-up beside another RtAudio program's closing on the same server
# sometimes fails with RtAudio's "output device parameter value is invalid"
# (once in 200 runs made four at a time).
one_run() {
  local run=$1 err=$EV_TMP/run.$1.err lock pid t0 i status w
  exec {lock}>>/tmp/corvane-e2e-rtapijack.lock
  flock -w 60 "$lock" || ev_log "start-up lock not taken within 60 s"
  t0=$(date +%s.%N)
  "$bin" </dev/null >"$EV_TMP/run.$run.out" 2>"$err" {lock}>&- &
  pid=$!
  for i in $(seq $((limit * 20))); do
    grep -qF "$message" "$err" 2>/dev/null && break
    ev_alive "$pid" || break
    sleep 0.05
  done
  # The refusal stays in the window until a key (or six seconds): close it.
  for i in $(seq 40); do
    ev_alive "$pid" || break
    w=$(xdotool search --pid "$pid" --name '^Corvane$' 2>/dev/null | head -n1)
    [ -n "$w" ] && xdotool key --window "$w" q 2>/dev/null && break
    sleep 0.05
  done
  for i in $(seq $((limit * 20))); do
    ev_alive "$pid" || break
    sleep 0.05
  done
  if ev_alive "$pid"; then
    mkdir -p "$hangs"
    { echo "run $run, pid $pid, alive after $limit s"; stacks "$pid"; } >"$hangs/run.$run.stacks"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    status=hung
  else
    status=0
    wait "$pid" || status=$?
  fi
  exec {lock}>&-
  if [ "$status" = 1 ] && ! grep -qF "$message" "$err"; then
    status=1-without-refusal
  fi
  if grep -qE "ThreadSanitizer|AddressSanitizer|runtime error" "$err"; then
    status=$status-sanitizer-report
  fi
  if [ "$status" != 1 ]; then
    mkdir -p "$hangs"
    cp "$err" "$hangs/run.$run.err"
  fi
  awk -v s="$status" -v t0="$t0" -v t1="$(date +%s.%N)" 'BEGIN { printf "%s %.2f\n", s, t1 - t0 }'
}

# Opens and closes a client, over and over: every other client of the server
# is told of each one.
churn_loop() {
  while :; do
    jack_lsp -s "$JACK_DEFAULT_SERVER" >/dev/null 2>&1 || sleep 0.1
  done
}

ev_build_tools "$tools"
ev_player "refload$$" -l noise:1:0.5
for ((c = 1; c <= churn; c++)); do
  churn_loop &
  EV_PIDS+=("$!")
done

t0=$SECONDS
for ((r = 1; r <= runs; r++)); do
  echo "$r $(one_run "$r")" >>"$EV_TMP/results"
done

fail=0
ok=$(awk '$2 == 1' "$EV_TMP/results" | wc -l)
awk '{ print $2 }' "$EV_TMP/results" | sort | uniq -c | awk '{ print "  " $1 " runs: " $2 }'
slowest=$(awk '{ print $3 }' "$EV_TMP/results" | sort -n | tail -n 1)
median=$(awk '{ print $3 }' "$EV_TMP/results" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
echo "runs ending with the refusal and exit status 1: $ok of $runs; seconds per run: median $median, slowest $slowest; script $((SECONDS - t0)) s"
if [ "$ok" != "$runs" ]; then
  fail=1
  awk '$2 != 1 { print "FAIL: run " $1 ": " $2 " after " $3 " s" }' "$EV_TMP/results" | sort -n -k3 | head -n 20
  [ -d "$hangs" ] && echo "stacks and messages of the failed runs: $hangs"
fi
[ "$fail" = 0 ] && echo "refusal: PASS ($runs runs)" || echo "refusal: FAIL"
exit "$fail"
