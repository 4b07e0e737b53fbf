#!/usr/bin/env bash
# Makes docs/vamp-sonic-visualiser.png: Sonic Visualiser showing corvane:pam
# over a synthetic test signal (scripts/vamp_signal.py): the signal-to-mask
# ratio as a colour 3-D plot, the perceptual entropy and the block type as
# curves, and the waveform. Sonic Visualiser runs in a private Xvfb with a
# private HOME (settings pre-seeded so that no first-run dialog appears and
# the network stays off) and is driven by an OSC script (--osc-script), the
# same /transform requests its Transform menu makes. Only the processes
# started here are stopped, by their ids.
#
# Usage: scripts/vamp_screenshot.sh [OUT.png]   (default docs/vamp-sonic-visualiser.png)
#   CORVANE_BUILD  build folder holding vamp/corvane.so (default build)
# Needs xvfb, x11-apps (xwd), imagemagick, python3 and sonic-visualiser, which
# the setup script leaves out (it brings Qt, and no test needs it):
# apt-get install sonic-visualiser.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-docs/vamp-sonic-visualiser.png}
build=${CORVANE_BUILD:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
if [ ! -f "$build/vamp/corvane.so" ]; then
  echo "vamp_screenshot.sh: no $build/vamp/corvane.so; build the plugin first" >&2
  exit 1
fi

work=$(mktemp -d)
xvfb_pid=
sv_pid=
cleanup() {
  # Sonic Visualiser runs in a session of its own (setsid): its group holds
  # it and the plugin servers it started.
  [ -n "$sv_pid" ] && kill -- "-$sv_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

python3 scripts/vamp_signal.py "$work/signal.wav"

width=1270
height=880
Xvfb -displayfd 3 -screen 0 "$((width + 10))x$((height + 20))x24" -nolisten tcp \
  3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "vamp_screenshot.sh: Xvfb did not start" >&2; exit 1; }
display=:$(cat "$work/display")

mkdir -p "$work/home/.config/sonic-visualiser"
# Answered once, the first-run question (network use, shown with the
# welcome text) is not asked again.
printf '[Preferences]\nnetwork-permission-4.5.1=false\n' \
  >"$work/home/.config/sonic-visualiser/Sonic Visualiser.conf"

# Lines holding a number pause the script for that many seconds; each
# /transform waits for the analysis before the next pane is added.
cat >"$work/script.osc" <<OSC
2
/resize $width $height
/set propertyboxes 0
/set zoomwheels 0
/set overlays 2
/add timeruler
/transform vamp:corvane:pam:smr
3
/set layer Colour Sunset
/add timeruler
/transform vamp:corvane:pam:pe
3
/add timeruler
/transform vamp:corvane:pam:blocktype
3
/setcurrent 1
/delete pane
/add waveform
/zoom fit
3
OSC

DISPLAY=$display HOME=$work/home XDG_CONFIG_HOME=$work/home/.config \
  XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache \
  VAMP_PATH=$build/vamp \
  setsid sonic-visualiser --osc-script "$work/script.osc" "$work/signal.wav" \
  >"$work/sv.out" 2>"$work/sv.err" </dev/null &
sv_pid=$!
for _ in $(seq 240); do
  grep -q 'OSCScript: .*: finished' "$work/sv.err" && break
  kill -0 "$sv_pid" 2>/dev/null || break
  sleep 0.5
done
if ! grep -q 'OSCScript: .*: finished' "$work/sv.err"; then
  echo "vamp_screenshot.sh: Sonic Visualiser did not finish its script" >&2
  tail -n 20 "$work/sv.err" >&2
  exit 1
fi
sleep 1

DISPLAY=$display xwd -root -silent |
  convert xwd:- -crop "${width}x${height}+0+0" +repage -colors 256 "PNG8:$out"
echo "wrote $out ($(stat -c %s "$out") bytes)"
