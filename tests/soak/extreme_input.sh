#!/usr/bin/env bash
# Bad input into the running program: one-second stretches of NaN, +inf, -inf,
# denormals, +-1 full scale, 1e30 and +-1e30 (JACK's float samples), each
# followed by five seconds of a steady 1 kHz tone.
#
# Usage: tests/soak/extreme_input.sh CORVANE_BINARY TOOLS_DIR
# Passes when the program keeps running and drawing through every stretch (at
# least 15 frames in its second), and 4.5 s after each stretch its window
# shows the picture it showed on the tone before any bad input: differing
# pixels (ImageMagick, 5 % fuzz) at most twice the difference between two
# reference shots a second apart plus 200 (the frame-rate figure changes).
# The stretches run in the order above; a failure names the first one after
# which the picture stayed changed. Screenshots are kept in SHOT_DIR if set.
set -euo pipefail
. "$(dirname "$0")/../../scripts/lib.sh"

bin=$1
tools=$2
kinds=(nan pinf ninf denormal fullscale big bigalt)
declare -A pattern=(
  [nan]=0000c07f [pinf]=0000807f [ninf]=000080ff
  [denormal]=01000000c2160100     # 1.4e-45 and 1.0e-40
  [fullscale]=0000803f000080bf    # +1, -1
  [big]=caf24971                  # 1e30
  [bigalt]=caf24971caf249f1       # +1e30, -1e30
)
lead_s=6
gap_s=5

ev_tmpdir
ev_traps
ev_build_tools "$tools"
ev_start_xvfb
ev_start_jackd "cvbad$$"
shots=${SHOT_DIR:-$EV_TMP/shots}
mkdir -p "$shots"

segments=("sine:$lead_s:1000:0.5")
for k in "${kinds[@]}"; do
  ev_f32_pattern "$EV_TMP/$k.f32" 44100 "${pattern[$k]}"
  segments+=("file:$EV_TMP/$k.f32" "sine:$gap_s:1000:0.5")
done
segments+=("sine:2:1000:0.5")

ev_start_corvane "$bin"
win=$(ev_window)
"$EV_TAP" -s "$JACK_DEFAULT_SERVER" -n "bad$$" -o "RtApiJack:inport 0" "${segments[@]}" >>"$EV_TMP/tap.log" 2>&1 &
EV_PIDS+=("$!")
for i in $(seq 100); do
  jack_lsp -s "$JACK_DEFAULT_SERVER" -c "RtApiJack:inport 0" | grep -qxF "   bad$$:out" && break
  sleep 0.05
done
t0=$(date +%s.%N)

at() {  # sleeps until $1 seconds after the signal started
  local now
  now=$(date +%s.%N)
  sleep "$(awk -v s="$t0" -v n="$now" -v t="$1" 'BEGIN { d = s + t - n; if (d < 0) d = 0; print d }')"
}
shot() {
  xwd -id "$win" -silent | convert xwd: "$shots/$1.png"
}
differ() {
  compare -metric AE -fuzz 5% "$shots/$1.png" "$shots/$2.png" null: 2>&1 || true
}

fail=0
at $((lead_s - 2)); shot ref
at $((lead_s - 1)); shot ref2
natural=$(differ ref ref2)
limit=$((2 * ${natural%.*} + 200))
echo "reference shots differ in $natural pixels; allowed after a stretch: $limit"
t=$lead_s
for k in "${kinds[@]}"; do
  at "$t"
  s0=$(ev_swaps)
  at $((t + 1))
  drawn=$(($(ev_swaps) - s0))
  at "$(awk -v t="$t" 'BEGIN { print t + 1 + 4.5 }')"
  shot "after_$k"
  d=$(differ ref "after_$k")
  alive=yes
  ev_alive "$EV_PID" || alive=no
  verdict=ok
  if [ "$alive" = no ] || [ "$drawn" -lt 15 ] || [ "${d%.*}" -gt "$limit" ]; then
    verdict=FAIL
    fail=1
  fi
  printf '%-10s frames in the stretch %3d, differing pixels 4.5 s after %7s, running %s: %s\n' \
    "$k" "$drawn" "$d" "$alive" "$verdict"
  [ "$alive" = yes ] || break
  t=$((t + 1 + gap_s))
done

if ev_alive "$EV_PID"; then
  ev_keys q
  ev_wait_exit "$EV_PID" 10
  [ "$EV_RC" = 1 ] || { echo "FAIL: exit status $EV_RC after q"; fail=1; }
else
  ev_wait_exit "$EV_PID" 1
  echo "FAIL: the program ended (status $EV_RC)"
  fail=1
fi
[ -n "${SHOT_DIR:-}" ] && echo "screenshots in $shots"
[ "$fail" = 0 ] && echo "extreme input: PASS" || echo "extreme input: FAIL"
exit "$fail"
