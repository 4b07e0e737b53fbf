#!/usr/bin/env bash
# Start-up and shutdown, repeated: CYCLES (20) times the program starts under
# a JACK dummy server, draws on a playing signal and is ended with q.
#
# Usage: tests/soak/cycles.sh CORVANE_BINARY TOOLS_DIR
# Passes when every cycle draws at least 10 frames on the signal and ends
# with exit status 1 (never a signal) within 10 s of q.
set -euo pipefail
. "$(dirname "$0")/../../scripts/lib.sh"

bin=$1
tools=$2
cycles=${CYCLES:-20}

ev_tmpdir
ev_traps
ev_build_tools "$tools"
ev_start_xvfb
ev_start_jackd "cvcyc$$"
ev_player "cycsig$$" -l sine:0.5:1000:0.5 clicks:0.5:0.1:0.9 noise:0.5:0.2

fail=0
statuses=()
for ((c = 1; c <= cycles; c++)); do
  # The previous instance's ports must be gone before the next one starts.
  for i in $(seq 50); do
    jack_lsp -s "$JACK_DEFAULT_SERVER" 2>/dev/null | grep -qxF "RtApiJack:inport 0" || break
    sleep 0.1
  done
  ev_start_corvane "$bin"
  ev_feed "cycsig$$:out" "RtApiJack:inport 0"
  start=$(ev_swaps)
  for i in $(seq 100); do
    [ $(($(ev_swaps) - start)) -ge 10 ] && break
    ev_alive "$EV_PID" || break
    sleep 0.05
  done
  drawn=$(($(ev_swaps) - start))
  if ev_alive "$EV_PID"; then
    ev_keys q || true
  fi
  ev_wait_exit "$EV_PID" 10
  if [ "$EV_RC" = running ]; then
    ev_stop "$EV_PID"
  fi
  statuses+=("$EV_RC")
  if [ "$EV_RC" != 1 ] || [ "$drawn" -lt 10 ]; then
    echo "FAIL: cycle $c: $drawn frames, exit status $EV_RC"
    fail=1
  fi
done
echo "exit statuses: ${statuses[*]}"
grep -E "AddressSanitizer|runtime error|ThreadSanitizer|Segmentation" "$EV_TMP/corvane.err" && fail=1
[ "$fail" = 0 ] && echo "cycles: PASS ($cycles cycles)" || echo "cycles: FAIL"
exit "$fail"
