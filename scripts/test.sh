#!/usr/bin/env bash
# Installs what is needed, checks the formatting, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test, then runs each fuzz target for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
jobs=$(nproc)

echo "== formatting"
mapfile -t sources < <(git ls-files -co --exclude-standard -- '*.h' '*.cpp' | grep -v '^build')
clang-format-14 --dry-run -Werror "${sources[@]}"

echo "== build (sanitizers; the fuzz targets and the benchmarks beside the tests)"
# One clang build serves the tests, the fuzz targets and the benchmarks, so the core is compiled
# once. Line tables are all a sanitizer's report needs, and they compile and link far faster than
# full debug information. The benchmarks are built (not run) so that an interface change that
# breaks one fails here; scripts/bench.sh runs them in a Release build.
build="$root/build-check"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DMARROWIND_FUZZ=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DMARROWIND_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs"

echo "== tests"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600)

echo "== fuzz"
fbuild="$build"
seconds="${MARROWIND_FUZZ_SECONDS:-20}"
mapfile -t targets < <(find "$fbuild/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort)
fail=0
run_one() {
  local bin="$1" name corpus work
  name=$(basename "$bin"); name=${name#fuzz_}
  corpus="$root/fuzz/corpus/$name"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus/." "$work/" 2>/dev/null || true
  if "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 \
       -artifact_prefix="$fbuild/crash-$name-" "$work" >"$fbuild/fuzz-$name.log" 2>&1; then
    echo "fuzz $name: ok"
  else
    echo "fuzz $name: FAILED"; tail -n 40 "$fbuild/fuzz-$name.log"; rm -rf "$work"; return 1
  fi
  rm -rf "$work"
}
export -f run_one
export root fbuild seconds
if [ ${#targets[@]} -gt 0 ]; then
  # A fuzz target keeps one core busy; two run side by side even on the smallest machine.
  printf '%s\n' "${targets[@]}" | xargs -P "$(( jobs > 4 ? jobs / 2 : 2 ))" -I{} bash -c 'run_one "$@"' _ {} || fail=1
fi
if [ "$fail" -ne 0 ]; then
  echo "fuzz: a target failed"
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran ${seconds}s each without a finding"
