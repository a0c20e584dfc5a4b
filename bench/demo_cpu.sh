#!/usr/bin/env bash
# The README's demo, measured: the program's share of one core under a virtual display (Xvfb,
# drawn as on a machine without a GPU) and under the offscreen platform, one after the other in
# one run, each on its own fresh demo folder, its own simulator ports and (Xvfb) its own display.
# Prints both figures, their ratio and the goal (virtual display at most 1.5 x offscreen).
#
#   bench/demo_cpu.sh [build folder, default build-release]
#
# Environment: MARROWIND_BENCH_WARMUP seconds before measuring (default 30),
# MARROWIND_BENCH_SECONDS measured seconds (default 60), MARROWIND_SIM_RATE quotes a second
# (default 20, as the demo), MARROWIND_BENCH_MODES the runs (default "xvfb xvfb-opengl offscreen":
# xvfb-opengl is Xvfb with [Main] RenderMode=1, the OpenGL path every start took before the
# drawing path was chosen),
# MARROWIND_BENCH_SHOT a PNG file: the Xvfb screen is saved there at the end of its run,
# MARROWIND_BENCH_KEEP=1 keeps the demo folders (their logs say which drawing path was taken).
# The program's figure is its user + system CPU ticks (/proc/<pid>/stat) over the measured time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(readlink -f "${1:-$root/build-release}")
warmup="${MARROWIND_BENCH_WARMUP:-30}"
seconds="${MARROWIND_BENCH_SECONDS:-60}"
rate="${MARROWIND_SIM_RATE:-20}"
modes="${MARROWIND_BENCH_MODES:-xvfb xvfb-opengl offscreen}"
program="$build/src/marrowind"
for f in "$program" "$build/tools/quote-server-sim/quote-server-sim" \
  "$build/tools/history-server-sim/history-server-sim"; do
  [[ -x "$f" ]] || { echo "demo_cpu: $f is missing (build marrowind, quote-server-sim and history-server-sim)" >&2; exit 2; }
done
hist_symbols="EURUSD,GBPUSD,USDCHF,USDJPY,EURGBP,EURCHF,EURJPY,GBPCHF,GBPJPY,CHFJPY,USDCAD,EURCAD,AUDUSD,AUDJPY,NZDUSD,NZDJPY,XAUUSD,XAGUSD"
hz=$(getconf CLK_TCK)
base=$(mktemp -d "${TMPDIR:-/tmp}/demo_cpu.XXXXXX")
pids=()

stop_all() {
  local p
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do
    for _ in $(seq 1 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  pids=()
}
cleanup() {
  stop_all
  if [[ "${MARROWIND_BENCH_KEEP:-0}" == 1 ]]; then echo "demo folders kept in $base"; else rm -rf "$base"; fi
}
trap cleanup EXIT

free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return; fi
  done
}
free_display() {
  local n
  while :; do
    n=$((50 + RANDOM % 50))
    [[ -e "/tmp/.X11-unix/X$n" || -e "/tmp/.X$n-lock" ]] || { echo "$n"; return; }
  done
}
# user + system ticks of a process (fields 14 and 15 of /proc/<pid>/stat, after the name)
ticks() {
  local rest
  rest=$(sed 's/^.*) //' "/proc/$1/stat")
  awk '{ print $12 + $13 }' <<<"$rest"
}

# measure <mode>: prints the program's CPU % over the measured time
measure() {
  local mode="$1" demo="$base/$1" sim_port hist_port display="" prog_pid t0 t1
  # runs in a subshell of its own: what it starts ends with it, also when it stops early
  trap stop_all EXIT
  sim_port=$(free_port)
  hist_port=$(free_port)
  bash "$root/scripts/make-demo.sh" "$demo" "$sim_port" "$hist_port" >/dev/null
  # Other copies of the program may run on this machine: no question about a second copy.
  sed -i 's/^\[Main\]\r\?$/&\nOnlyOne=0/' "$demo/Marrowind.ini"
  if [[ "$mode" == *-opengl ]]; then
    sed -i 's/^\[Main\]\r\?$/&\nRenderMode=1/' "$demo/Marrowind.ini"
  fi
  "$build/tools/quote-server-sim/quote-server-sim" --port "$sim_port" --rate "$rate" >"$base/$mode-sim.log" 2>&1 &
  pids+=($!)
  "$build/tools/history-server-sim/history-server-sim" --port "$hist_port" --weekend --symbols "$hist_symbols" \
    >"$base/$mode-hist.log" 2>&1 &
  pids+=($!)
  local -a envs=(QT_QPA_PLATFORM=offscreen)
  if [[ "$mode" == xvfb* ]]; then
    display=$(free_display)
    Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >"$base/$mode-xvfb.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 1 50); do [[ -e "/tmp/.X11-unix/X$display" ]] && break; sleep 0.1; done
    envs=(QT_QPA_PLATFORM=xcb "DISPLAY=:$display")
  fi
  env "${envs[@]}" "$program" "/W:$demo" >"$base/$mode-program.log" 2>&1 &
  prog_pid=$!
  pids+=("$prog_pid")
  sleep "$warmup"
  kill -0 "$prog_pid" 2>/dev/null || { echo "demo_cpu: the program ended early ($mode), see $base/$mode-program.log" >&2; exit 1; }
  t0=$(ticks "$prog_pid")
  sleep "$seconds"
  t1=$(ticks "$prog_pid")
  if [[ "$mode" == xvfb && -n "${MARROWIND_BENCH_SHOT:-}" && -x "$build/tools/screenshot/mw_screenshot" ]]; then
    DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$build/tools/screenshot/mw_screenshot" "$MARROWIND_BENCH_SHOT" || true
  fi
  grep -h 'Отрисовка окон\|Window drawing' "$demo/Log/"*.log 2>/dev/null | head -1 | sed "s/^/  [$mode] /" >&2 || true
  stop_all
  awk -v d="$((t1 - t0))" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.1f", 100 * d / hz / s }'
}

declare -A cpu
for m in $modes; do
  cpu[$m]=$(measure "$m")
done
echo "demo CPU over ${seconds} s after ${warmup} s at ${rate} quotes/s ($(basename "$build")):"
for m in $modes; do printf '  %-12s %6s %% of a core\n' "$m" "${cpu[$m]}"; done
for x in xvfb xvfb-opengl; do
  if [[ -n "${cpu[$x]:-}" && -n "${cpu[offscreen]:-}" ]]; then
    awk -v name="$x" -v x="${cpu[$x]}" -v o="${cpu[offscreen]}" 'BEGIN {
      r = (o > 0) ? x / o : 0
      printf "  ratio %s / offscreen: %.2f (goal: at most 1.50) %s\n", name, r, (r <= 1.5 ? "met" : "not met")
    }'
  fi
done
