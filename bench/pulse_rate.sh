#!/usr/bin/env bash
# Corvane on a private PulseAudio daemon: blocks a second, the wait for the
# first block, and whether a counter signal passes through unchanged.
#
# Usage: bench/pulse_rate.sh [BUILD_DIR]   (default: build-e)
#   MEASURE_S   seconds the program runs (default 40)
#   SINK_ARGS   more arguments for both null sinks (e.g. norewinds=1)
#   CORVANE_ENV environment for the program alone (e.g. PULSE_LATENCY_MSEC=20)
#
# Two null sinks in float32 mono at 44 100 Hz, "src" and "out"; the default
# source is src.monitor and the default sink out. pacat plays the counter into
# src, the program passes it from src.monitor to out, parec records
# out.monitor. A preload library logs the program's blocking reads (one per
# callback). What to expect: the first block after 1 to 2 s (the null sinks
# render ahead until a stream asks for low latency), then 21.57 blocks a
# second, 0.17 % above 44100 / 2048 = 21.533, and the counter whole.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

build=${1:-build-e}
measure_s=${MEASURE_S:-40}
corvane=${CORVANE_BIN:-$build/app/corvane}
[ -x "$corvane" ] || { echo "missing $corvane" >&2; exit 1; }
tools=$build/evidence-tools
mkdir -p "$tools"
cc -O2 -Wall -o "$tools/pulse_counter" bench/pulse_counter.c -lm
cc -O2 -Wall -shared -fPIC -o "$tools/pulse_log.so" bench/pulse_log.c -ldl -lpthread
log_lib=$(cd "$tools" && pwd)/pulse_log.so

ev_tmpdir
ev_traps
ev_start_xvfb

pa=$EV_TMP/pulse
mkdir -p "$pa/run" "$pa/home/.config"
chmod 700 "$pa" "$pa/run"
sink="format=float32le rate=44100 channels=1 ${SINK_ARGS:-}"
HOME=$pa/home XDG_RUNTIME_DIR=$pa/run XDG_CONFIG_HOME=$pa/home/.config DBUS_SESSION_BUS_ADDRESS=disabled: \
  pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr \
  "--load=module-null-sink sink_name=src sink_properties=device.description=src $sink" \
  "--load=module-null-sink sink_name=out sink_properties=device.description=out $sink" \
  "--load=module-native-protocol-unix auth-anonymous=1 socket=$pa/native" >"$EV_TMP/pulse.log" 2>&1 &
EV_PIDS+=("$!")
export PULSE_SERVER=unix:$pa/native
for i in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
pactl set-default-sink out
pactl set-default-source src.monitor

raw=(--raw --format=float32le --rate=44100 --channels=1)
"$tools/pulse_counter" write $((measure_s + 30)) "$EV_TMP/counter.f32"
parec --device=out.monitor "${raw[@]}" >"$EV_TMP/rec.f32" 2>>"$EV_TMP/clients.log" &
rec_pid=$!
EV_PIDS+=("$rec_pid")
# No JACK server of that name: RtAudio takes PulseAudio.
env JACK_DEFAULT_SERVER=corvane-no-such-server JACK_NO_START_SERVER=1 \
  CORVANE_PULSE_LOG="$EV_TMP/blocks.log" LD_PRELOAD="$log_lib" ${CORVANE_ENV:-} \
  "$corvane" >"$EV_TMP/corvane.out" 2>"$EV_TMP/corvane.err" &
EV_PID=$!
EV_PIDS+=("$EV_PID")
pacat --device=src "${raw[@]}" "$EV_TMP/counter.f32" 2>>"$EV_TMP/clients.log" &
EV_PIDS+=("$!")

sleep "$measure_s"
fail=0
ev_alive "$EV_PID" || { echo "the program ended early:"; tail -n 3 "$EV_TMP/corvane.err"; fail=1; }
ev_stop "$rec_pid"
ev_stop "$EV_PID"
echo "PulseAudio daemon, null sinks (${SINK_ARGS:-default arguments}), program environment: ${CORVANE_ENV:-unchanged}"
"$tools/pulse_counter" rate "$EV_TMP/blocks.log" || fail=1
"$tools/pulse_counter" check "$EV_TMP/rec.f32" || fail=1
[ -s "$EV_TMP/corvane.out" ] && { echo "program's standard output:"; head -n 3 "$EV_TMP/corvane.out"; }
exit "$fail"
