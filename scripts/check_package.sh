#!/usr/bin/env bash
# Installs the Debian package with apt (which resolves its dependencies),
# checks the installed copy, not the build tree, and removes the package
# again, so that the machine is left as it was:
#   - corvane under a private Xvfb with a private JACK dummy server prints its
#     help screen, maps its 800 x 600 window, draws, passes a test signal
#     through bit for bit (one period late) and ends with status 1 on q;
#   - the PipeWire drop-ins the program's advice names are in
#     /usr/share/corvane/pipewire, as docs/pipewire has them;
#   - corvane-analyse --version prints the package's version;
#   - vamp-simple-host lists the plugin corvane:pam without VAMP_PATH, and
#     Sonic Visualiser (when installed) loads it in its plugin scan;
#   - man finds both manual pages;
#   - with PYTHON_DEB (python3-corvane), installed in the same apt-get call,
#     a plain /usr/bin/python3 imports the module from Debian's Python path
#     and analyses a signal with it.
# The file tools are required when this source tree has them (cli/, vamp/).
#
# Usage: scripts/check_package.sh DEB [PYTHON_DEB]
# Runs apt-get as root (through sudo for another user). Refuses to run over a
# corvane package installed already. Checks of several trees on one machine
# take turns under a machine-wide lock.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

deb=${1:?usage: scripts/check_package.sh DEB}
[ -f "$deb" ] || { echo "check_package.sh: no package $deb" >&2; exit 1; }
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
pydeb=${2:-}
if [ -n "$pydeb" ]; then
  [ -f "$pydeb" ] || { echo "check_package.sh: no package $pydeb" >&2; exit 1; }
  pydeb=$(cd "$(dirname "$pydeb")" && pwd)/$(basename "$pydeb")
fi
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
apt_get() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 "$@"; }
installed() {
  dpkg-query -W -f='${Status}\n' corvane python3-corvane 2>/dev/null | grep -q 'install ok installed'
}
packages=(corvane)
[ -n "$pydeb" ] && packages+=(python3-corvane)

t0=$SECONDS
fail=0

ev_tmpdir
exec {lock}>>/tmp/corvane-package-check.lock
flock -w 900 "$lock" || { echo "check_package.sh: another package check holds the lock" >&2; exit 1; }
if installed; then
  echo "check_package.sh: a corvane package is installed already; remove it first (apt-get remove corvane python3-corvane)" >&2
  exit 1
fi

we_installed=
cleanup() {
  ev_cleanup
  if [ -n "$we_installed" ]; then
    apt_get remove -y "${packages[@]}" >"$EV_TMP/remove.log" 2>&1 || cat "$EV_TMP/remove.log" >&2
  fi
  rm -rf "$EV_TMP"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
EV_KEEP=1  # cleanup removes the temporary folder last, after the removal

# apt reads local packages as its unprivileged user: a copy it may read.
pkgdir=$EV_TMP/pkg
mkdir -p "$pkgdir"
chmod 755 "$EV_TMP" "$pkgdir"
cp "$deb" ${pydeb:+"$pydeb"} "$pkgdir/"
chmod 644 "$pkgdir"/*.deb
version=$(dpkg-deb -f "$deb" Version)
local_debs=("$pkgdir/$(basename "$deb")")
[ -n "$pydeb" ] && local_debs+=("$pkgdir/$(basename "$pydeb")")

we_installed=1
if ! apt_get install -y --no-install-recommends "${local_debs[@]}" >"$EV_TMP/install.log" 2>&1; then
  cat "$EV_TMP/install.log" >&2
  echo "check_package.sh: apt-get install failed" >&2
  exit 1
fi
t_installed=$SECONDS
echo "installed ${packages[*]} $version with apt-get ($((t_installed - t0)) s)"
has() { dpkg -L corvane | grep -qxF "$1"; }

# ---- corvane, installed ----
corvane=/usr/bin/corvane
check "$corvane is the package's" has "$corvane"
ev_build_tools "$EV_TMP/tools"
ev_start_xvfb
ev_start_jackd "cvpkg$$"
check "corvane opens its JACK ports" ev_start_corvane "$corvane"
help_line() { grep -qxF -- "$1" "$EV_TMP/corvane.err"; }
check "help screen: title" help_line " Corvane (v$version)"
check "help screen: first key" help_line " 'p' : toggle Psycho-acoustic model info display"
check "help screen: last key" help_line " 'o' : loop at the end on/off"
window_mapped() {
  local w info
  w=$(ev_window) || return 1
  info=$(xwininfo -id "$w")
  grep -q 'Map State: IsViewable' <<<"$info" && grep -q 'Width: 800$' <<<"$info" &&
    grep -q 'Height: 600$' <<<"$info"
}
check "window Corvane mapped at 800 x 600" window_mapped

# Noise, a tone and clicks, played into the program and recorded from it.
"$EV_TAP" -s "$JACK_DEFAULT_SERVER" -n "pkgtap$$" -o "RtApiJack:inport 0" -i "RtApiJack:outport 0" \
  -r "$EV_TMP/rec.f32" -w "$EV_TMP/sig.f32" noise:0.5:0.5:7 sine:0.4:1000:0.3 clicks:0.3:0.05:0.9 \
  >>"$EV_TMP/tap.log" 2>&1 || cat "$EV_TMP/tap.log" >&2
passes_through() {
  local n lead=$((2048 * 4))
  n=$(stat -c %s "$EV_TMP/sig.f32" 2>/dev/null) || return 1
  [ "$n" -gt 0 ] && [ "$(stat -c %s "$EV_TMP/rec.f32")" -ge $((n + lead)) ] || return 1
  # RtAudio's JACK backend hands the program the cycle before: one period.
  cmp -s -n "$lead" "$EV_TMP/rec.f32" /dev/zero && cmp -s -n "$n" -i "$lead:0" "$EV_TMP/rec.f32" "$EV_TMP/sig.f32"
}
check "audio passes through bit for bit, one period late" passes_through
draws() { [ "$(ev_swaps)" -ge 10 ]; }
check "draws frames ($(ev_swaps) so far)" draws
ev_keys q || true
ev_wait_exit "$EV_PID" 10
check "q ends it with status 1 (got $EV_RC)" test "$EV_RC" = 1
[ "$EV_RC" = running ] && ev_stop "$EV_PID"

# The PipeWire drop-ins the program's advice names, beside /usr/bin.
dropins() {
  local r f
  for r in 44100 48000; do
    f=/usr/share/corvane/pipewire/corvane-$r.conf
    has "$f" && cmp -s "$f" "docs/pipewire/corvane-$r.conf" || { echo "no $f as docs/pipewire has it"; return 1; }
  done
}
check "the PipeWire drop-ins are the package's, in /usr/share/corvane/pipewire" dropins

# ---- the file tools, when this tree has them ----
if [ -f cli/CMakeLists.txt ] || has /usr/bin/corvane-analyse; then
  check "corvane-analyse is the package's" has /usr/bin/corvane-analyse
  version_line() { [ "$(/usr/bin/corvane-analyse --version 2>&1)" = "corvane-analyse $version" ]; }
  check "corvane-analyse --version prints \"corvane-analyse $version\"" version_line
fi
if [ -f vamp/CMakeLists.txt ] || has /usr/lib/vamp/corvane.so; then
  check "the plugin is the package's" has /usr/lib/vamp/corvane.so
  mkdir -p "$EV_TMP/home"
  lists_plugin() {
    env -u VAMP_PATH HOME="$EV_TMP/home" vamp-simple-host --list-ids 2>"$EV_TMP/vamp.err" | grep -qx 'vamp:corvane:pam'
  }
  check "vamp-simple-host lists corvane:pam without VAMP_PATH" lists_plugin
  # Sonic Visualiser scans its plugin folders at start and logs each library
  # its helper loaded.
  if command -v sonic-visualiser >/dev/null; then
    sv_log="$EV_TMP/home/.local/share/sonic-visualiser/Sonic Visualiser/log/sv-debug.log"
    env -u VAMP_PATH -u JACK_DEFAULT_SERVER HOME="$EV_TMP/home" PULSE_SERVER="unix:$EV_TMP/no-pulse" \
      sonic-visualiser >"$EV_TMP/sv.log" 2>&1 &
    sv_pid=$!
    EV_PIDS+=("$sv_pid")
    sv_loaded() {
      local i
      for i in $(seq 300); do
        grep -qF 'SUCCESS|/usr/lib/vamp/corvane.so|' "$sv_log" 2>/dev/null && return 0
        ev_alive "$sv_pid" || return 1
        sleep 0.1
      done
      return 1
    }
    check "Sonic Visualiser's plugin scan loads /usr/lib/vamp/corvane.so" sv_loaded
    ev_stop "$sv_pid"
  fi
fi

# ---- the Python module, from a plain python3 ----
if [ -n "$pydeb" ]; then
  pkgdir=/usr/lib/python3/dist-packages/corvane
  pymodule=$(dpkg -L python3-corvane | grep -x "$pkgdir/_core\.cpython-.*\.so" || true)
  check "the package corvane is python3-corvane's, in Debian's Python path" test -n "$pymodule"
  package_files() {
    local f
    for f in __init__.py __init__.pyi py.typed _export.py corpus.py corpus.pyi; do
      dpkg -L python3-corvane | grep -qx "$pkgdir/$f" || { echo "no $pkgdir/$f"; return 1; }
    done
  }
  check "python3-corvane has the package's Python files and stubs" package_files
  imports() {
    local out
    out=$(cd "$EV_TMP" && env -u PYTHONPATH -u PYTHONHOME HOME="$EV_TMP/home" /usr/bin/python3 -c '
import numpy, pickle, corvane, corvane.corpus
a = corvane.analyse(numpy.zeros((44100, 2), numpy.float32), 44100)
assert pickle.loads(pickle.dumps(a)).energy.shape == a.energy.shape
print(corvane.__version__, corvane.__file__, corvane._core.__file__, a.energy.shape)' 2>&1)
    [ "$out" = "$version $pkgdir/__init__.py $pymodule (44, 2, 49)" ] || { echo "$out"; return 1; }
  }
  check "/usr/bin/python3 imports corvane $version and analyses with it" imports
fi

# ---- manual pages through man's own search ----
for page in corvane $(has /usr/bin/corvane-analyse && echo corvane-analyse); do
  finds_page() { [ "$(man -w "$1" 2>/dev/null)" = "/usr/share/man/man1/$1.1.gz" ]; }
  check "man finds $page(1)" finds_page "$page"
done

ev_cleanup
we_installed=
apt_get remove -y "${packages[@]}" >"$EV_TMP/remove.log" 2>&1 || { cat "$EV_TMP/remove.log" >&2; fail=1; }
removed() {
  ! installed && [ ! -e /usr/bin/corvane ] && [ ! -e /usr/share/corvane ] && ! ls -d /usr/lib/python3/dist-packages/corvane* >/dev/null 2>&1
}
check "apt-get remove -y ${packages[*]} leaves no corvane" removed
echo "package check: $([ "$fail" = 0 ] && echo PASS || echo FAIL) ($((SECONDS - t0)) s)"
exit "$fail"
