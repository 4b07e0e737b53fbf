# Shell helpers shared by the scripts (run, package check, soak, fault and
# benchmark scripts, the install and Audacity checks): private Xvfb and JACK
# dummy servers, the program under test, keys, counters, checks.
# Sourced, not run. Every process started here is recorded by pid in
# EV_PIDS and stopped by ev_cleanup, which ev_traps installs for the exit.

EV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
EV_PIDS=()
EV_TMP=${EV_TMP:-}

ev_log() { printf '%s\n' "$*" >&2; }

# check DESCRIPTION COMMAND...: runs the command and prints "ok    DESCRIPTION"
# or "FAIL  DESCRIPTION"; a failure sets fail=1, which the caller exits with.
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok    $what"
  else
    echo "FAIL  $what"
    fail=1
  fi
}

# Prints fields $2... of /proc/$1/stat, numbered as in proc(5) (3 is the
# state), one a line; fails when the process does not exist. The name (field
# 2, in parentheses) may hold spaces, parentheses and newlines: the fields
# from 3 on start after its last ')'.
ev_stat() {
  local stat rest f i
  { stat=$(<"/proc/$1/stat"); } 2>/dev/null || return 1
  rest=${stat##*) }
  read -r -a f <<<"$rest"
  shift
  for i in "$@"; do
    printf '%s\n' "${f[i - 3]:-}"
  done
}

ev_tmpdir() {
  if [ -z "$EV_TMP" ]; then
    EV_TMP=$(mktemp -d "${TMPDIR:-/tmp}/corvane-ev.XXXXXX")
  fi
}

# True while process $1 runs (a zombie has ended).
ev_alive() {
  local state
  state=$(ev_stat "$1" 3) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# Drops pid $1 from EV_PIDS once it is reaped, so that a later cleanup cannot
# signal another process that reuses the number.
ev_forget() {
  local keep=() p
  for p in "${EV_PIDS[@]}"; do
    [ "$p" = "$1" ] || keep+=("$p")
  done
  EV_PIDS=("${keep[@]}")
}

# Stops one process we started: TERM, then KILL after $2 tenths of a second
# (default 20).
ev_stop() {
  local pid=$1 i
  [ -n "$pid" ] || return 0
  if ev_alive "$pid"; then
    kill -TERM "$pid" 2>/dev/null || true
    for i in $(seq "${2:-20}"); do
      ev_alive "$pid" || break
      sleep 0.1
    done
  fi
  ev_alive "$pid" && { kill -KILL "$pid" 2>/dev/null || true; }
  wait "$pid" 2>/dev/null || true
  ev_forget "$pid"
}

# Cleanup on exit, also when the script is interrupted or terminated.
ev_traps() {
  trap ev_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

ev_cleanup() {
  local pids=("${EV_PIDS[@]}") i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    ev_stop "${pids[i]}"
  done
  EV_PIDS=()
  if [ -n "$EV_TMP" ] && [ -z "${EV_KEEP:-}" ]; then
    rm -rf "$EV_TMP"
  fi
}

# Builds the test clients from tests/e2e into directory $1 (once):
# jack_tap (player and recorder) and swapcount.so (counts glutSwapBuffers).
ev_build_tools() {
  local dir=$1
  mkdir -p "$dir"
  if [ ! -x "$dir/jack_tap" ] || [ "$EV_ROOT/tests/e2e/jack_tap.c" -nt "$dir/jack_tap" ]; then
    cc -O2 -Wall -o "$dir/jack_tap" "$EV_ROOT/tests/e2e/jack_tap.c" -ljack -lm
  fi
  if [ ! -f "$dir/swapcount.so" ] || [ "$EV_ROOT/tests/e2e/swapcount.c" -nt "$dir/swapcount.so" ]; then
    cc -O2 -Wall -shared -fPIC -o "$dir/swapcount.so" "$EV_ROOT/tests/e2e/swapcount.c" -ldl
  fi
  EV_TAP=$(cd "$dir" && pwd)/jack_tap
  EV_SWAPLIB=$(cd "$dir" && pwd)/swapcount.so
}

# Starts Xvfb on the first free display from 170 up; sets DISPLAY, EV_XVFB_PID.
ev_start_xvfb() {
  local n
  for n in $(seq 170 230); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >"$EV_TMP/xvfb.$n.log" 2>&1 &
    local pid=$!
    local i
    for i in $(seq 50); do
      if [ -e "/tmp/.X11-unix/X$n" ] && xdpyinfo -display ":$n" >/dev/null 2>&1; then
        EV_PIDS+=("$pid")
        EV_XVFB_PID=$pid
        export DISPLAY=":$n"
        return 0
      fi
      ev_alive "$pid" || break
      sleep 0.1
    done
    ev_stop "$pid"
  done
  ev_log "cannot start Xvfb"
  return 1
}

# Starts a JACK dummy server at 44100 Hz, period ${2:-2048}; sets
# JACK_DEFAULT_SERVER (RtAudio and libjack clients follow it), EV_JACKD_PID.
# $1 is only a label for the log. JACK keeps one machine-wide registry of 8
# servers and reclaims an entry only for a server of the same name, so every
# server killed on purpose here would leave its entry behind for good: the
# name comes from the small pool the end-to-end tests use, each name held by
# a lock for the rest of the script.
ev_start_jackd() {
  local label=$1 period=${2:-2048} i k name=
  for i in $(seq 200); do
    for k in 0 1 2 3; do
      exec {EV_JACK_LOCK_FD}>>"/tmp/corvane-e2e-jack-$k.lock"
      if flock -n "$EV_JACK_LOCK_FD"; then
        name=corvane-e2e-$k
        break 2
      fi
      exec {EV_JACK_LOCK_FD}>&-
    done
    sleep 0.1
  done
  if [ -z "$name" ]; then
    ev_log "no free JACK server name for $label"
    return 1
  fi
  jackd -n "$name" -r -d dummy -r 44100 -p "$period" >"$EV_TMP/jackd.$label.log" 2>&1 &
  EV_JACKD_PID=$!
  EV_PIDS+=("$EV_JACKD_PID")
  export JACK_DEFAULT_SERVER=$name
  for i in $(seq 100); do
    if jack_lsp -s "$name" >/dev/null 2>&1; then
      return 0
    fi
    ev_alive "$EV_JACKD_PID" || break
    sleep 0.1
  done
  ev_log "cannot start jackd $name ($label)"
  cat "$EV_TMP/jackd.$label.log" >&2
  return 1
}

# Starts the program $1 (arguments after it) with the swap counter preloaded;
# its standard output and error go to $EV_TMP/corvane.out / .err (appended).
# Sets EV_PID and EV_SWAPFILE; waits until its JACK ports exist. RtAudio's
# JACK clients have fixed names, and libjack clients of one name opening at
# the same moment clash even on two servers, so start-ups take turns with
# the end-to-end tests' under their machine-wide lock.
ev_start_corvane() {
  local bin=$1 lock rc=0
  shift
  EV_SWAPFILE=$EV_TMP/swaps.$RANDOM
  exec {lock}>>/tmp/corvane-e2e-rtapijack.lock
  flock -w 60 "$lock" || ev_log "start-up lock not taken within 60 s"
  CORVANE_SWAPCOUNT_FILE=$EV_SWAPFILE LD_PRELOAD=$EV_SWAPLIB \
    "$bin" "$@" >>"$EV_TMP/corvane.out" 2>>"$EV_TMP/corvane.err" {lock}>&- &
  EV_PID=$!
  EV_PIDS+=("$EV_PID")
  ev_wait_port "RtApiJack:outport 0" 20 || rc=1
  exec {lock}>&-
  return "$rc"
}

# Waits up to $2 seconds for a JACK port to exist.
ev_wait_port() {
  local port=$1 limit=$2 i
  for i in $(seq $((limit * 10))); do
    jack_lsp -s "$JACK_DEFAULT_SERVER" 2>/dev/null | grep -qxF "$port" && return 0
    sleep 0.1
  done
  ev_log "port $port did not appear"
  return 1
}

# Plays the looping signal (segments as jack_tap takes them) into Corvane's
# input alone. Sets EV_TAP_PID.
ev_play() {
  "$EV_TAP" -s "$JACK_DEFAULT_SERVER" -n "evtap$$" -o "RtApiJack:inport 0" -l "$@" \
    >>"$EV_TMP/tap.log" 2>&1 &
  EV_TAP_PID=$!
  EV_PIDS+=("$EV_TAP_PID")
}

# Starts player client $1 ("$1:out") with jack_tap options and segments
# after it, connected to nothing; waits for its port. Sets EV_TAP_PID.
ev_player() {
  local name=$1
  shift
  "$EV_TAP" -s "$JACK_DEFAULT_SERVER" -n "$name" "$@" >>"$EV_TMP/tap.log" 2>&1 &
  EV_TAP_PID=$!
  EV_PIDS+=("$EV_TAP_PID")
  ev_wait_port "$name:out" 10
}

# Makes the given output ports ($1, a space-separated list) the only sources
# of each input port after it; JACK sums them.
ev_feed() {
  local sources=$1 port src
  shift
  for port in "$@"; do
    while IFS= read -r src; do
      [ -n "$src" ] && jack_disconnect -s "$JACK_DEFAULT_SERVER" "$src" "$port" >/dev/null 2>&1 || true
    done < <(jack_lsp -s "$JACK_DEFAULT_SERVER" -c "$port" | sed -n 's/^   //p')
    for src in $sources; do
      jack_connect -s "$JACK_DEFAULT_SERVER" "$src" "$port" ||
        { sleep 0.2; jack_connect -s "$JACK_DEFAULT_SERVER" "$src" "$port"; }
    done
  done
}

# Writes $2 samples of the repeating little-endian float32 pattern given as
# hex bytes after it (e.g. 0000c07f for NaN) to file $1.
ev_f32_pattern() {
  local file=$1 count=$2 bytes=$3 pat
  pat=$(printf '%s' "$bytes" | sed 's/../\\x&/g')
  printf "$pat" >"$file.unit"
  local unit=$(( ${#bytes} / 2 )) have
  have=$unit
  while [ "$have" -lt $((count * 4)) ]; do
    cat "$file.unit" "$file.unit" >"$file.tmp" && mv "$file.tmp" "$file.unit"
    have=$((have * 2))
  done
  head -c $((count * 4)) "$file.unit" >"$file"
  rm -f "$file.unit"
}

# Display frames the program has swapped so far.
ev_swaps() {
  if [ -s "$EV_SWAPFILE" ]; then
    od -An -tu8 -N8 "$EV_SWAPFILE" | tr -d ' '
  else
    echo 0
  fi
}

# Frames per second over $1 seconds (3 decimals).
ev_fps() {
  local secs=$1 a b t0 t1
  a=$(ev_swaps); t0=$(date +%s.%N)
  sleep "$secs"
  b=$(ev_swaps); t1=$(date +%s.%N)
  awk -v a="$a" -v b="$b" -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.3f\n", (b - a) / (t1 - t0) }'
}

# The program's window (waits for it).
ev_window() {
  local w i
  for i in $(seq 100); do
    w=$(xdotool search --pid "$EV_PID" --name '^Corvane$' 2>/dev/null | head -n1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}

ev_no_window() {
  ev_log "no Corvane window (program pid $EV_PID $(ev_alive "$EV_PID" && echo running || echo ended)); its last messages:"
  tail -n 3 "$EV_TMP/corvane.err" >&2
}

# Sends keys (xdotool key names) to the program's window, one by one; a key
# whose event the X server refused while the program still runs is sent
# again, to the window looked up afresh (up to three times). xdotool's
# messages go to $EV_TMP/xdotool.log.
ev_keys() {
  local w k try i
  w=$(ev_window) || { ev_no_window; return 1; }
  for k in "$@"; do
    for try in 1 2 3; do
      xdotool key --window "$w" "$k" 2>>"$EV_TMP/xdotool.log" && break
      # A key that ends the program (q) destroys the window before the key's
      # release event reaches it; the caller judges the exit.
      for i in $(seq 20); do
        ev_alive "$EV_PID" || return 0
        sleep 0.1
      done
      if [ "$try" = 3 ]; then
        ev_log "cannot send key $k to window $w:"
        tail -n 5 "$EV_TMP/xdotool.log" >&2
        return 1
      fi
      w=$(ev_window) || { ev_no_window; return 1; }
    done
    sleep 0.05
  done
}

# CPU clock ticks (user + system, all threads) of process $1.
ev_cpu_ticks() {
  local t
  t=($(ev_stat "$1" 14 15)) || return 1
  echo $((t[0] + t[1]))
}

# Private resident memory of process $1 in KiB (Private_Clean + Private_Dirty).
ev_private_kb() {
  awk '/^Private_(Clean|Dirty):/ { s += $2 } END { print s }' "/proc/$1/smaps_rollup"
}

# Waits up to $2 seconds for process $1 (a child of this shell) to end and
# sets EV_RC to its exit status (128 + signal when a signal ended it), or to
# "running" when it did not end. Not for use inside $(...).
ev_wait_exit() {
  local pid=$1 limit=$2 i
  for i in $(seq $((limit * 10))); do
    if ! ev_alive "$pid"; then
      EV_RC=0
      wait "$pid" 2>/dev/null || EV_RC=$?
      ev_forget "$pid"
      return 0
    fi
    sleep 0.1
  done
  EV_RC=running
}
