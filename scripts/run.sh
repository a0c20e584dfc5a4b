#!/usr/bin/env bash
# Installs what is needed, builds the program in Release and starts it on the demo work
# folder (created on first use). The demo needs no outside server: the quote-server simulator
# runs on 127.0.0.1 (port MARROWIND_SIM_PORT, default 2597) while the program runs, and the demo's
# preset quote-server client connects to it. The history-server simulator runs beside it on
# 127.0.0.1 (port MARROWIND_HIST_PORT, default 8089) and the demo's history download service
# back-fills the last days from it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build="$root/build-release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMARROWIND_TESTS=OFF >/dev/null
cmake --build "$build" --target marrowind quote-server-sim portal-test-client history-server-sim
demo="${MARROWIND_DEMO_DIR:-$root/demo}"
sim_port="${MARROWIND_SIM_PORT:-2597}"
hist_port="${MARROWIND_HIST_PORT:-8089}"
# the history files' tickers: the demo's quoted symbols by their standard names
hist_symbols="EURUSD,GBPUSD,USDCHF,USDJPY,EURGBP,EURCHF,EURJPY,GBPCHF,GBPJPY,CHFJPY,USDCAD,EURCAD,AUDUSD,AUDJPY,NZDUSD,NZDJPY,XAUUSD,XAGUSD"
bash "$root/scripts/make-demo.sh" "$demo" "$sim_port" "$hist_port"
"$build/tools/quote-server-sim/quote-server-sim" --port "$sim_port" --rate "${MARROWIND_SIM_RATE:-20}" &
sim_pid=$!
# Both simulators follow the same seeded price path (seed 1), so the back-filled history and the
# live quotes meet; the history simulator serves weekends too, as the quote simulator quotes then.
"$build/tools/history-server-sim/history-server-sim" --port "$hist_port" --weekend --symbols "$hist_symbols" &
hist_pid=$!
trap 'kill "$sim_pid" "$hist_pid" 2>/dev/null || true' EXIT
program=$(readlink -f "$build/src/marrowind")
status=0
"$program" "/W:$demo" "$@" || status=$?
# A language switch restarts the program: the old copy starts the new one (same program, same
# work folder) before it exits. The simulators stay while such a copy runs.
copy_pattern="^$(printf '%s' "$program" | sed 's/[][\.*^$]/\\&/g') /W:$(printf '%s' "$demo" | sed 's/[][\.*^$]/\\&/g')( |$)"
while pgrep -f -- "$copy_pattern" >/dev/null; do
  sleep 1
done
exit "$status"
