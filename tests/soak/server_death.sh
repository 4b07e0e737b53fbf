#!/usr/bin/env bash
# The audio server dies under the running program: the JACK dummy server is
# killed while the program draws on a playing signal.
#
# Usage: tests/soak/server_death.sh CORVANE_BINARY TOOLS_DIR
# Passes when the program draws at the audio's pace before (20.5 to 22.5
# frames a second), keeps running and drawing at the pace of its 0.1 s wait
# after (7 to 11 frames a second over 5 s, each frame waiting 101 sleeps),
# and q still ends it with exit status 1.
set -euo pipefail
. "$(dirname "$0")/../../scripts/lib.sh"

bin=$1
tools=$2

ev_tmpdir
ev_traps
ev_build_tools "$tools"
ev_start_xvfb
ev_start_jackd "cvdie$$"
ev_start_corvane "$bin"
ev_play sine:1:1000:0.5 noise:1:0.1
sleep 2
before=$(ev_fps 3)
ev_stop "$EV_TAP_PID"
ev_stop "$EV_JACKD_PID"
sleep 1
after=$(ev_fps 5)
alive=no
ev_alive "$EV_PID" && alive=yes
[ "$alive" = yes ] && ev_keys q
ev_wait_exit "$EV_PID" 10
[ "$EV_RC" = running ] && ev_stop "$EV_PID"

echo "frames per second: $before with the server, $after after it died; running after: $alive; exit status after q: $EV_RC"
fail=0
awk -v b="$before" 'BEGIN { exit !(b >= 20.5 && b <= 22.5) }' || { echo "FAIL: not at the audio pace before"; fail=1; }
awk -v a="$after" 'BEGIN { exit !(a >= 7 && a <= 11) }' || { echo "FAIL: not at the wait's pace after"; fail=1; }
[ "$alive" = yes ] || { echo "FAIL: the program ended with the server"; fail=1; }
[ "$EV_RC" = 1 ] || { echo "FAIL: exit status $EV_RC after q"; fail=1; }
[ "$fail" = 0 ] && echo "server death: PASS" || echo "server death: FAIL"
exit "$fail"
