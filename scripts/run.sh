#!/usr/bin/env bash
# The README's run command: installs the dependencies, builds Corvane into
# build/ and starts it, on the desktop or, headless, in a demo with screenshots.
#
# With a display (DISPLAY set and answering) and an audio server (JACK,
# PulseAudio or PipeWire's PulseAudio service, or an ALSA card) Corvane runs on
# the default devices; arguments go to it (GLUT's own options only).
# Otherwise Corvane runs inside a private Xvfb with a private JACK dummy
# server (44100 Hz, period 2048) while jack_tap plays a test sound into it;
# a few screenshots go to build/screenshots/ and their paths are printed.
# Only the processes started here are stopped, by their pids.
# JOBS sets the build's parallelism (default: all cores); CORVANE_DEMO_SIGNAL
# replaces the demo's jack_tap segments.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
. scripts/lib.sh

bash scripts/setup.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TESTS=ON
cmake --build build -j "${JOBS:-$(nproc)}" --target corvane jack_tap

corvane=$(find "$root/build" -type f -name corvane -perm -u+x -path '*/app/*' | head -n 1)
tap=$(find "$root/build" -type f -name jack_tap -perm -u+x | head -n 1)
if [ -z "$corvane" ] || [ -z "$tap" ]; then
  echo "run.sh: the build produced no corvane or jack_tap" >&2
  exit 1
fi

have_display() {
  [ -n "${DISPLAY:-}" ] && timeout 5 xdpyinfo >/dev/null 2>&1
}

have_audio_server() {
  JACK_NO_START_SERVER=1 timeout 5 jack_lsp >/dev/null 2>&1 && return 0
  timeout 5 pactl info >/dev/null 2>&1 && return 0
  grep -q '^ *[0-9]' /proc/asound/cards 2>/dev/null
}

if have_display && have_audio_server; then
  exec "$corvane" "$@"
fi

# ---- Headless demo ----
echo "run.sh: no display or no audio server here: running the headless demo."
tmp=$(mktemp -d "${TMPDIR:-/tmp}/corvane-demo.XXXXXX")
pids=()

jackd_pid=
server=

# True once process $1 has ended (a zombie has ended too).
gone() { ! ev_alive "$1"; }

# TERM, then KILL after $2 tenths of a second (default 30).
stop_pid() { ev_stop "$1" "${2:-30}"; }

program_ports_gone() { ! jack_lsp -s "$server" 2>/dev/null | grep -q '^RtApiJack:'; }

# Newest first. jackd, stopped while a client it has not yet dropped is
# gone, waits 5 s for it and would be killed, leaving its entry in JACK's
# server registry: let it drop Corvane's client first.
cleanup() {
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    if [ "$pid" = "$jackd_pid" ]; then
      wait_for 5 program_ports_gone || true
      stop_pid "$pid" 100
    else
      stop_pid "$pid"
    fi
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1 i
  shift
  for i in $(seq $((limit * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

fail() {
  echo "run.sh: $1" >&2
  for log in "$tmp"/*.log; do
    [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; tail -n 20 "$log" >&2; }
  done
  exit 1
}

# A free display number, reported by Xvfb itself.
Xvfb -displayfd 3 -screen 0 1024x768x24 -br -nolisten tcp -noreset 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
wait_for 15 grep -q '^[0-9]' "$tmp/display" || fail "Xvfb did not start"
display=":$(head -n 1 "$tmp/display")"

# A fixed server name, so that a registry entry left by an interrupted demo is
# taken back by the next one; another name only if a demo runs already.
export JACK_NO_START_SERVER=1
server=corvane-demo
jack_lsp -s "$server" >/dev/null 2>&1 && server="corvane-demo-$$"
jackd -n "$server" -r -d dummy -r 44100 -p 2048 >"$tmp/jackd.log" 2>&1 &
jackd_pid=$!
pids+=("$jackd_pid")
wait_for 15 jack_lsp -s "$server" >/dev/null 2>&1 || fail "jackd did not start"

# No PulseAudio for the program: it takes the JACK server.
DISPLAY=$display JACK_DEFAULT_SERVER=$server PULSE_SERVER="unix:$tmp/no-pulse" \
  "$corvane" >"$tmp/corvane.log" 2>&1 &
corvane_pid=$!
pids+=("$corvane_pid")
port_up() { jack_lsp -s "$server" 2>/dev/null | grep -qx 'RtApiJack:inport 0'; }
wait_for 30 port_up || fail "Corvane did not open its JACK ports"

# A melody of harmonic tones with a click on every beat, at a level that
# stands well above the spectrum's 0 dB at the default gain.
read -r -a signal <<<"${CORVANE_DEMO_SIGNAL:-demo:8:0.3}"
"$tap" -s "$server" -n demo -l -o 'RtApiJack:inport 0' "${signal[@]}" >"$tmp/tap.log" 2>&1 &
pids+=($!)

shots="$root/build/screenshots"
mkdir -p "$shots"
key() { DISPLAY=$display timeout 10 xdotool key "$1"; }
shot() {
  DISPLAY=$display timeout 20 xwd -silent -name Corvane | convert xwd:- "$shots/$1.png"
  echo "$shots/$1.png"
}
alive() { gone "$corvane_pid" && fail "Corvane stopped"; return 0; }

DISPLAY=$display timeout 10 xdotool mousemove 500 400
sleep 4   # about 85 frames: the 48 layers of the waterfall filled
alive
echo "Screenshots:"
shot waterfall-overlay
key w
sleep 1
shot single-spectrum
key w
key p
sleep 1
shot waterfall-time-trace
alive
key q
wait_for 10 gone "$corvane_pid" || true
echo "run.sh: done. Keys and what the picture shows: README.md."
