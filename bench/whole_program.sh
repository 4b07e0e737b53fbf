#!/usr/bin/env bash
# Whole-program cost: Corvane (defaults, and bandwidth 1.0), the GL floor and
# the JACK analysers japa and jaaa, one after another on one Xvfb and one
# JACK dummy server (44100 Hz, period 2048) with the same sine-plus-noise
# signal. For each: CPU seconds per wall second (all threads, user + system,
# /proc/PID/stat), the Xvfb server's over the same window, private resident
# memory (Private_Clean + Private_Dirty, /proc/PID/smaps_rollup; the dirty
# part alone too, since clean pages of a library that no other process maps,
# such as Mesa's libLLVM, count as private) and, for the GL programs, frames
# per second; then Corvane's ratios to the floor and to each peer. A row for
# Corvane's single-spectrum view ('w') shows how the cost follows what is drawn;
# where perf is installed (and PROFILE is not 0) a last window splits
# Corvane's CPU by thread and by code. Two rows for `corvane FILE` on one-hour
# recordings of the same signal at 44 100 Hz (bench/long_wav: its first
# minute, then silence): a mono one, whose CPU compares with the live row's
# (the same view, one channel modelled), and a stereo one, whose memory stays
# within 64 MiB above the live row's (the file is read ahead, never loaded).
#
# Usage: bench/whole_program.sh [--llvmpipe-threads N] [BUILD_DIR]   (default: build-e)
#   --llvmpipe-threads N adds a comparison of Mesa's software renderer with
#   LP_NUM_THREADS=N against its default (unset: one rasterizer thread per
#   core), at Corvane's defaults and at bandwidth 1.0: LP_PAIRS (3) pairs of
#   windows, the two settings taking turns (ABBA order, so that a drift of
#   the machine's load falls on both alike); the medians and their ratios.
#   MEASURE_S (10) and SETTLE_S (2) set the window and the settle time; japa
#   settles for at least 8 s, the time its start-up banner stays up.
# Exits 0 when it measured everything (whether or not the targets are met),
# 1 when a run failed.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

lp_threads=
if [ "${1:-}" = --llvmpipe-threads ]; then
  lp_threads=${2:?--llvmpipe-threads needs a thread count}
  shift 2
fi
build=${1:-build-e}
measure_s=${MEASURE_S:-10}
settle_s=${SETTLE_S:-2}
corvane=${CORVANE_BIN:-$build/app/corvane}
glfloor=$build/bench/glfloor
long_wav=$build/bench/long_wav
for f in "$corvane" "$glfloor" "$long_wav"; do
  [ -x "$f" ] || { echo "missing $f (cmake --build $build --target corvane glfloor)" >&2; exit 1; }
done
command -v japa >/dev/null && command -v jaaa >/dev/null || { echo "japa/jaaa missing (scripts/setup.sh)" >&2; exit 1; }

ev_tmpdir
ev_traps
ev_build_tools "$build/evidence-tools"
ev_start_xvfb
ev_start_jackd "cvbench$$"
hz=$(getconf CLK_TCK)

# The signal: two looping players whose outputs JACK sums at each input they
# feed, a 1 kHz sine at 0.5 and white noise at 0.1.
sine=${JACK_DEFAULT_SERVER}_sine
noise=${JACK_DEFAULT_SERVER}_noise
ev_player "$sine" -l sine:1:1000:0.5
ev_player "$noise" -l noise:1:0.1

# Makes the two players the only sources of each input port given.
feed() { ev_feed "$sine:out $noise:out" "$@"; }

# Input ports of JACK client $1, one a line.
inputs_of() {
  jack_lsp -s "$JACK_DEFAULT_SERVER" -p | awk -v c="$1:" '
    index($0, c) == 1 { port = $0; next }
    /properties:/ && port != "" { if ($0 ~ /input/) print port; port = "" }'
}

results=()
# measure NAME PID [SWAPFILE [SETTLE]]: settle, then one window; appends a
# result line "name cpu xvfb privMiB dirtyMiB fps".
measure() {
  local name=$1 pid=$2 swapfile=${3:-} settle=${4:-$settle_s}
  sleep "$settle"
  local c0 x0 s0=0 t0 c1 x1 s1=0 t1 priv dirty
  [ -n "$swapfile" ] && s0=$(od -An -tu8 -N8 "$swapfile" | tr -d ' ')
  c0=$(ev_cpu_ticks "$pid"); x0=$(ev_cpu_ticks "$EV_XVFB_PID"); t0=$(date +%s.%N)
  sleep "$measure_s"
  c1=$(ev_cpu_ticks "$pid"); x1=$(ev_cpu_ticks "$EV_XVFB_PID"); t1=$(date +%s.%N)
  [ -n "$swapfile" ] && s1=$(od -An -tu8 -N8 "$swapfile" | tr -d ' ')
  priv=$(ev_private_kb "$pid")
  dirty=$(awk '/^Private_Dirty:/ { print $2 }' "/proc/$pid/smaps_rollup")
  ev_alive "$pid" || { echo "$name ended during the run" >&2; exit 1; }
  results+=("$(awk -v n="$name" -v c0="$c0" -v c1="$c1" -v x0="$x0" -v x1="$x1" -v hz="$hz" \
      -v t0="$t0" -v t1="$t1" -v p="$priv" -v d="$dirty" -v s0="$s0" -v s1="$s1" -v gl="${swapfile:+1}" 'BEGIN {
    w = t1 - t0
    printf "%s %.4f %.4f %.2f %.2f %s\n", n, (c1 - c0) / hz / w, (x1 - x0) / hz / w, p / 1024, d / 1024,
           gl ? sprintf("%.2f", (s1 - s0) / w) : "-"
  }')")
}

# run_corvane NAME [KEY...]; CORVANE_ENV (VAR=value words) goes to its environment.
run_corvane() {
  local name=$1
  shift
  if [ -n "${CORVANE_ENV:-}" ]; then
    # shellcheck disable=SC2086  # words on purpose
    ev_start_corvane env $CORVANE_ENV "$corvane"
  else
    ev_start_corvane "$corvane"
  fi
  feed "RtApiJack:inport 0"
  [ $# -gt 0 ] && ev_keys "$@"
  measure "$name" "$EV_PID" "$EV_SWAPFILE"
  ev_keys q
  ev_wait_exit "$EV_PID" 10
  [ "$EV_RC" = 1 ] || { echo "$name: exit status $EV_RC after q" >&2; exit 1; }
}

# run_corvane_file NAME FILE: the recording played to the JACK server.
run_corvane_file() {
  local name=$1 file=$2
  ev_start_corvane "$corvane" "$file"
  measure "$name" "$EV_PID" "$EV_SWAPFILE"
  ev_keys q
  ev_wait_exit "$EV_PID" 10
  [ "$EV_RC" = 1 ] || { echo "$name: exit status $EV_RC after q" >&2; exit 1; }
}

run_client() {
  local name=$1 client=$2 swapfile=$3 settle=$4
  shift 4
  "$@" >>"$EV_TMP/$name.log" 2>&1 &
  local pid=$!
  EV_PIDS+=("$pid")
  local i ports=''
  for i in $(seq 100); do
    ports=$(inputs_of "$client")
    [ -n "$ports" ] && break
    sleep 0.1
  done
  [ -n "$ports" ] || { echo "$name: no JACK input ports" >&2; cat "$EV_TMP/$name.log" >&2; exit 1; }
  mapfile -t plist <<<"$ports"
  feed "${plist[@]}"
  measure "$name" "$pid" "$swapfile" "$settle"
  ev_stop "$pid"
}

# Where Corvane's CPU goes at its defaults: perf samples of all its threads
# over one more window, summed by thread (main, Mesa's llvmpipe rasterizer
# threads) and by code (the program and libm, Mesa and its JIT, the kernel).
profile_corvane() {
  ev_start_corvane "$corvane"
  feed "RtApiJack:inport 0"
  sleep "$settle_s"
  perf record -q -F 999 -p "$EV_PID" -o "$EV_TMP/perf.data" -- sleep "$measure_s" >/dev/null 2>&1 || true
  ev_keys q
  ev_wait_exit "$EV_PID" 10
  [ -s "$EV_TMP/perf.data" ] || { echo "(perf recorded nothing)"; return 0; }
  perf report -i "$EV_TMP/perf.data" --no-children --sort comm,dso -g none --stdio 2>/dev/null |
    awk '$1 ~ /%$/ {
      p = $1 + 0; comm = $2; dso = $3
      thread = comm ~ /^llvmpipe/ ? "llvmpipe rasterizer threads" : "main and audio threads"
      if (dso ~ /corvane$/ || dso ~ /^libm\.so/) code = "Corvane and libm"
      else if (dso ~ /swrast_dri|libLLVM|libGLX|libglapi|libgallium|^\[JIT\]/) code = "Mesa (llvmpipe, its JIT code, LLVM)"
      else if (dso ~ /kernel/) code = "kernel"
      else code = "other libraries (" dso ")"
      if (code ~ /^other libraries/) code = "other libraries"
      byThread[thread] += p; byCode[code] += p
    }
    END {
      print "Corvane at its defaults, perf samples of all its threads:"
      for (t in byThread) printf "  %-40s %6.2f %%\n", t, byThread[t]
      for (c in byCode) printf "  %-40s %6.2f %%\n", c, byCode[c]
    }'
}

run_corvane corvane
brackets=()
for i in $(seq 12); do brackets+=(bracketright); done
run_corvane corvane_bw1 "${brackets[@]}"
run_corvane corvane_w w
"$long_wav" "$EV_TMP/hour1.wav" 44100 1 3600 60
"$long_wav" "$EV_TMP/hour2.wav" 44100 2 3600 60
run_corvane_file corvane_file1 "$EV_TMP/hour1.wav"
run_corvane_file corvane_file2 "$EV_TMP/hour2.wav"
rm -f "$EV_TMP/hour1.wav" "$EV_TMP/hour2.wav"
if [ -n "$lp_threads" ]; then
  for ((pair = 1; pair <= ${LP_PAIRS:-3}; pair++)); do
    order=(default lp)
    [ $((pair % 2)) = 0 ] && order=(lp default)
    for setting in "${order[@]}"; do
      env=
      [ "$setting" = lp ] && env="LP_NUM_THREADS=$lp_threads"
      CORVANE_ENV=$env run_corvane "lpcmp_${setting}_bw0.5_$pair"
      CORVANE_ENV=$env run_corvane "lpcmp_${setting}_bw1.0_$pair" "${brackets[@]}"
    done
  done
fi
floor_swaps=$EV_TMP/floor.swaps
run_client glfloor glfloor "$floor_swaps" "$settle_s" \
  env CORVANE_SWAPCOUNT_FILE="$floor_swaps" LD_PRELOAD="$EV_SWAPLIB" "$glfloor"
run_client japa japa "" "$((settle_s > 8 ? settle_s : 8))" japa -J -s "$JACK_DEFAULT_SERVER"
run_client jaaa jaaa "" "$settle_s" jaaa -J -s "$JACK_DEFAULT_SERVER"

printf '%s\n' "${results[@]}" | awk -v secs="$measure_s" -v lp="$lp_threads" '
  { name[NR] = $1; cpu[$1] = $2; xs[$1] = $3; mem[$1] = $4; dirty[$1] = $5; fps[$1] = $6; n = NR }
  END {
    printf "Window %s s each, after settling; CPU in CPU-seconds per wall second.\n", secs
    printf "%-16s %9s %9s %9s %10s %10s %7s\n", "program", "cpu", "xvfb", "cpu+xvfb", "priv MiB", "dirty MiB", "fps"
    for (i = 1; i <= n; i++) {
      k = name[i]
      if (k ~ /^lpcmp_/) continue
      printf "%-16s %9.4f %9.4f %9.4f %10.2f %10.2f %7s\n", k, cpu[k], xs[k], cpu[k] + xs[k], mem[k], dirty[k], fps[k]
    }
    printf "\nratios (corvane / other)       cpu   cpu+xvfb   priv  dirty\n"
    split("glfloor japa jaaa", peers, " ")
    split("corvane corvane_bw1 corvane_w", ours, " ")
    for (j = 1; j <= 3; j++) for (i = 1; i <= 3; i++) {
      a = ours[j]; b = peers[i]
      printf "%-12s / %-12s %8.2f %9.2f %7.2f %6.2f\n", a, b, cpu[a] / cpu[b],
             (cpu[a] + xs[a]) / (cpu[b] + xs[b]), mem[a] / mem[b], dirty[a] / dirty[b]
    }
    r = cpu["corvane"] / cpu["glfloor"]
    printf "\ntarget cpu(corvane) <= 1.3 x cpu(glfloor): %.2f x  %s\n", r, r <= 1.3 ? "met" : "NOT met"
    printf "target priv(corvane) < 32 MiB: %.2f MiB  %s\n", mem["corvane"], mem["corvane"] < 32 ? "met" : "NOT met"
    printf "floor alone: %.4f cpu, %.2f MiB (%.2f x of the 32 MiB budget)\n", cpu["glfloor"], mem["glfloor"], mem["glfloor"] / 32
    r = cpu["corvane_file1"] / cpu["corvane"]
    printf "file mode, one-hour mono file: cpu %.2f x the live row\n", r
    d = mem["corvane_file2"] - mem["corvane"]
    printf "target priv(one-hour stereo file) <= priv(live) + 64 MiB: %+.2f MiB (dirty %+.2f MiB)  %s\n", d,
           dirty["corvane_file2"] - dirty["corvane"], d <= 64 ? "met" : "NOT met"
    if (lp != "") {
      printf "\nLP_NUM_THREADS=%s against the default, medians of alternating windows:\n", lp
      printf "%-8s %-10s %9s %9s %7s   %s\n", "view", "setting", "cpu", "cpu+xvfb", "fps", "cpu of each window"
      split("bw0.5 bw1.0", views, " ")
      split("default lp", settings, " ")
      for (v = 1; v <= 2; v++) {
        for (s = 1; s <= 2; s++) {
          m = 0; list = ""
          for (i = 1; i <= n; i++) {
            k = name[i]
            if (index(k, "lpcmp_" settings[s] "_" views[v] "_") != 1) continue
            m++; c[m] = cpu[k]; t[m] = cpu[k] + xs[k]; f[m] = fps[k]; list = list sprintf(" %.4f", cpu[k])
          }
          mc[v, s] = median(c, m); mt[v, s] = median(t, m); mf[v, s] = median(f, m)
          label = settings[s] == "lp" ? "LP=" lp : "default"
          printf "%-8s %-10s %9.4f %9.4f %7.2f  %s\n", views[v], label, mc[v, s], mt[v, s], mf[v, s], list
        }
        printf "%-8s ratio LP=%s / default: cpu %.2f x, cpu+xvfb %.2f x\n", views[v], lp,
               mc[v, 2] / mc[v, 1], mt[v, 2] / mt[v, 1]
      }
    }
  }
  # Median of a[1..k] (sorts a copy; mawk has no asort).
  function median(a, k,    b, i, j, x) {
    for (i = 1; i <= k; i++) b[i] = a[i]
    for (i = 2; i <= k; i++) { x = b[i]; for (j = i - 1; j >= 1 && b[j] > x; j--) b[j + 1] = b[j]; b[j + 1] = x }
    return k % 2 ? b[(k + 1) / 2] : (b[k / 2] + b[k / 2 + 1]) / 2
  }'
if [ "${PROFILE:-1}" != 0 ] && command -v perf >/dev/null; then
  echo
  profile_corvane
fi
