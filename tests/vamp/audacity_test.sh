#!/usr/bin/env bash
# Guards corvane:pam in Audacity 3.2 (Debian's audacity) as a new user meets
# it, VAMP_PATH pointing at the plugin folder: after Audacity's first start
# (its plugin scan) the outputs made for label tracks, Short Blocks and
# Perceptual Entropy Labels, are registered and enabled in
# pluginregistry.cfg and sit on the Analyze menu under Corvane; chosen from
# that menu with the mouse and applied to a track of speech, each writes a
# label track whose labels are the analysis core's: one region "short" per
# run of short frames, one label per frame with its PE in whole bits, at the
# times the Python module gives for the same samples.
#
# Audacity runs in a private Xvfb with a private HOME and temporary folder
# and answers through its scripting pipes (mod-script-pipe, enabled in the
# seeded configuration). The pipes' names are per user and machine-wide, so
# runs take turns under a lock. Only the processes started here are stopped.
#
# Usage: tests/vamp/audacity_test.sh VAMP_DIR PYTHON_MODULE_DIR [SCREENSHOT.png]
#   With SCREENSHOT.png it also saves Audacity's window with the label tracks
#   over the waveform there (scripts/audacity_screenshot.sh).
# The speech (tests/vamp/speech.flac, 4.2 s at 22 050 Hz) was made with
#   espeak-ng -v en -s 160 -w speech.wav "Masking hides the quiet sound. Tick, tock, clap."
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/lib.sh"
vampdir=$(cd "${1:?usage: audacity_test.sh VAMP_DIR PYTHON_MODULE_DIR [SCREENSHOT.png]}" && pwd)
pydir=$(cd "${2:?usage: audacity_test.sh VAMP_DIR PYTHON_MODULE_DIR [SCREENSHOT.png]}" && pwd)
shot=${3:-}
python=${CORVANE_PYTHON:-/usr/bin/python3}
speech=$here/speech.flac

exec {lock}>>/tmp/corvane-audacity.lock
flock -w 600 "$lock" || { echo "audacity_test.sh: another Audacity check holds the lock" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/corvane-audacity.XXXXXX")
xvfb_pid=
aud_pid=
cleanup() {
  # Audacity runs in a session of its own (setsid): its group is its own.
  [ -n "$aud_pid" ] && kill -- "-$aud_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  [ -n "$aud_pid" ] && rm -f "${pipes[@]}"
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail=0
fatal() {
  echo "FAIL  $*"
  [ -n "${CORVANE_AUDACITY_DEBUG:-}" ] && import -window root "$CORVANE_AUDACITY_DEBUG" 2>/dev/null
  [ -f "$tmp/audacity.log" ] && grep -v -e Gdk-CRITICAL -e '^$' "$tmp/audacity.log" | tail -n 5 >&2
  exit 1
}

Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$tmp/display" ] && break
  sleep 0.1
done
[ -s "$tmp/display" ] || fatal "Xvfb did not start"
export DISPLAY=:$(cat "$tmp/display")

# A configuration as Audacity writes it on a first start, with the scripting
# module enabled (its path and date as Audacity records them), no welcome
# dialog and temporary projects in the private folder.
home=$tmp/home
config=$home/.config/audacity
mkdir -p "$config" "$tmp/projects"
module=/usr/lib/audacity/modules/mod-script-pipe.so
[ -f "$module" ] || fatal "no $module (Debian's audacity ships it)"
cat >"$config/audacity.cfg" <<EOF
PrefsVersion=1.1.1r1
[Version]
Major=3
Minor=2
Micro=4
[Directories]
TempDir=$tmp/projects
[Module]
mod-script-pipe=1
[ModulePath]
mod-script-pipe=$module
[ModuleDateTime]
mod-script-pipe=$(date -r "$module" +%Y-%m-%dT%H:%M:%S)
[GUI]
ShowSplashScreen=0
EOF

# The module answers only on pipes it made itself: pipes left behind by an
# Audacity that was killed are removed first (unless a process holds them),
# and so are ours at the end. Until Audacity is ready a command may go
# unanswered; it is sent again (audacity_pipe.py drops a late reply).
uid=$(id -u)
pipes=(/tmp/audacity_script_pipe.to."$uid" /tmp/audacity_script_pipe.from."$uid")
for f in "${pipes[@]}"; do
  [ -p "$f" ] || continue
  if find /proc/[0-9]*/fd -lname "$f" 2>/dev/null | grep -q .; then
    fatal "another Audacity of this user has its scripting pipe $f open"
  fi
  rm -f "$f"
done
HOME=$home VAMP_PATH=$vampdir setsid audacity >"$tmp/audacity.log" 2>&1 &
aud_pid=$!

pipe() { "$python" "$here/audacity_pipe.py" "$@"; }
alive() { kill -0 "$aud_pid" 2>/dev/null; }
answered=
for _ in $(seq 30); do
  alive || fatal "Audacity ended at start"
  if pipe --wait 3 "Help: Command=Help" >/dev/null 2>&1; then answered=1; break; fi
done
[ -n "$answered" ] || fatal "Audacity's scripting pipe does not answer"

# ---- after the scan: registered, enabled, on the Analyze menu ----
registry=$config/pluginregistry.cfg
outputs=("Perceptual Entropy Labels" "Short Blocks")
enabled() {  # the registry's entry for output $1 says Enabled=1 and Valid=1
  awk -v path="Path=corvane:pam/Corvane Psychoacoustic Model: $1" '
    /^\[/ { inside = 0 } $0 == path { inside = 1; found = 1 }
    inside && /^Enabled=1$/ { en = 1 } inside && /^Valid=1$/ { va = 1 }
    END { exit !(found && en && va) }' "$registry"
}
for o in "${outputs[@]}"; do
  check "pluginregistry.cfg registers and enables \"$o\"" enabled "$o"
done
only_ours() { [ "$(grep -c '^Path=corvane:pam/' "$registry")" = "${#outputs[@]}" ]; }
check "no other output of corvane:pam is registered (Audacity takes none of the others)" only_ours

pipe "GetInfo: Type=Menus Format=Brief" >"$tmp/menus.txt"
on_menu() {  # "Analyze" > "Corvane" > "$1..."
  awk -v item="\"Corvane Psychoacoustic Model: $1...\"" '
    $3 == "\"Analyze\"" { analyze = 1 } analyze && $1 == 0 && $3 != "\"Analyze\"" { analyze = 0 }
    analyze && $1 == 1 && $3 == "\"Corvane\"" { corvane = 1 }
    analyze && corvane && $1 == 2 && index($0, item) { found = 1 }
    END { exit !found }' "$tmp/menus.txt"
}
for o in "${outputs[@]}"; do
  check "the Analyze menu has Corvane > \"Corvane Psychoacoustic Model: $o...\"" on_menu "$o"
done

# ---- applied from the menu to a track of speech ----
pipe "Import2: Filename=$speech" >/dev/null || fatal "Audacity cannot import $speech"
main=$(xdotool search --name '^speech$' | head -n 1)
[ -n "$main" ] || fatal "no Audacity window for the imported track"
eval "$(xdotool getwindowgeometry --shell "$main")"  # X, Y: the window's origin
# What the mouse does: Analyze on the menu bar, Corvane (the menu's last
# item), then output $1 (0 or 1) of its submenu, then Apply in the
# output's dialog. The offsets are those of Audacity 3.2's default layout
# and font; each step waits for what it opens. The menus give no sign that
# they are open, so the waits are fixed: a slower pace (2, 3) retries on a
# loaded machine, after Escape has closed whatever stayed open.
pace=1
nap() { sleep "$(awk -v s="$1" -v p="$pace" 'BEGIN { print s * p }')"; }
apply_output_once() {
  local index=$1 name=$2 dialog i
  pipe "SelectAll:" >/dev/null
  xdotool mousemove $((X + 479)) $((Y + 12)) click 1
  nap 0.7
  xdotool mousemove $((X + 520)) $((Y + 214))
  nap 0.2
  xdotool mousemove $((X + 504)) $((Y + 214))
  nap 0.8
  xdotool mousemove $((X + 640)) $((Y + 214 + 25 * index))
  nap 0.2
  xdotool mousemove $((X + 790)) $((Y + 214 + 25 * index))
  nap 0.3
  xdotool click 1
  for i in $(seq 50); do
    dialog=$(xdotool search --name "^Corvane Psychoacoustic Model: $name\$" 2>/dev/null | head -n 1)
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || { echo "no dialog for \"$name\"" >&2; return 1; }
  eval "$(xdotool getwindowgeometry --shell "$dialog" | sed 's/^/D/')"
  xdotool mousemove --window "$dialog" $((DWIDTH - 48)) 21 click 1
  for i in $(seq 100); do
    pipe "GetInfo: Type=Tracks Format=JSON" | grep -qF "\"name\":\"Corvane Psychoacoustic Model: $name\"" && return 0
    sleep 0.2
  done
  echo "no label track \"Corvane Psychoacoustic Model: $name\"" >&2
  return 1
}
apply_output() {
  for pace in 1 2 3; do
    apply_output_once "$@" && return 0
    xdotool key Escape sleep 0.3 key Escape sleep 0.3 key Escape
    sleep 1
  done
  return 1
}
for i in 0 1; do
  check "Analyze > Corvane > ${outputs[i]} writes a label track" apply_output "$i" "${outputs[i]}"
done
pipe "GetInfo: Type=Labels Format=JSON" | sed '/^BatchCommand finished/d' >"$tmp/labels.json"

# The labels against the core's frames on the same samples (Audacity hands
# the plugin its 32-bit float copy of the 16-bit samples, x / 32768): every
# frame's PE label at its start, every run of short frames as a region. The
# last frames may differ: Audacity stops at the end of the track as it
# likes, so the core's frame-per-start rule is not Audacity's.
labels_match() {
  PYTHONPATH=$pydir "$python" - "$speech" "$tmp/labels.json" <<'EOF'
import json, sys
import numpy as np, soundfile, corvane
x, rate = soundfile.read(sys.argv[1], dtype="int16")
a = corvane.analyse(x, rate)
tracks = {len(t[1]) > 0 and t[1][0][2] == "short": t[1] for t in json.load(open(sys.argv[2]))}
pe, short = tracks[False], tracks[True]
pe_want = [(t, str(int(np.floor(v + 0.5)))) for t, v in zip(a.time_s, a.pe[:, 0].astype(float))]  # lround
runs, k = [], 0
shorts = a.block_type[:, 0] == 2
while k < len(shorts):
    if shorts[k]:
        n = np.argmin(np.append(shorts[k:], False))
        runs.append((a.time_s[k], a.time_s[k] + n * a.hop / rate))
        k += n
    else:
        k += 1
ok = len(short) >= 3 and abs(len(pe) - len(pe_want)) <= 2 and abs(len(short) - len(runs)) <= 1
# Audacity prints times to 6 significant digits.
for (t0, t1, text), (w0, w1) in zip(short[:-1], runs[:-1]):
    ok &= text == "short" and abs(t0 - w0) < 2e-5 and abs(t1 - w1) < 2e-5
for (t0, t1, text), (w0, wtext) in zip(pe[:-2], pe_want[:-2]):
    ok &= t0 == t1 and abs(t0 - w0) < 2e-5 and text == wtext
print(f"{len(short)} short-block regions ({len(runs)} runs in the core), {len(pe)} PE labels "
      f"({len(pe_want)} frames in the core)")
sys.exit(0 if ok else 1)
EOF
}
check "the labels are the core's: short-block runs and each frame's PE" labels_match

if [ -n "$shot" ]; then
  # Tracks > Resize: the label track tall enough for stacked labels.
  pipe "Select: Start=0 End=0" "ZoomNormal:" "SetTrack: Track=0 Height=260" "SetTrack: Track=1 Height=100" \
    "SetTrack: Track=2 Height=120" "ZoomSel:" >/dev/null || true
  pipe "Select: Start=0 End=4.2" "ZoomSel:" "Select: Start=0 End=0" >/dev/null || true
  sleep 1
  import -window "$main" "$shot"
  echo "saved $shot"
fi
exit "$fail"
