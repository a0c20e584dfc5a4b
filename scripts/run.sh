#!/usr/bin/env bash
# Installs what is needed, builds the program in Release and starts it on the demo work
# folder (created on first use). The demo needs no outside server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build="$root/build-release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMARROWIND_TESTS=OFF >/dev/null
cmake --build "$build" --target marrowind
demo="${MARROWIND_DEMO_DIR:-$root/demo}"
bash "$root/scripts/make-demo.sh" "$demo"
exec "$build/src/marrowind" "/W:$demo" "$@"
