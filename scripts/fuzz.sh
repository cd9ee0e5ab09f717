#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang in a build tree of their
# own (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and runs each
# for a fixed time on a copy of its seed corpus (tests/fuzz/corpus/<name>),
# a few at once. Prints each target's executions; fails when a target finds
# a crash, a hang or runaway memory, and prints the reproducer's path.
#
# Usage: scripts/fuzz.sh [seconds per target [build folder [target...]]]
# (BUILD_JOBS sets the build's parallel jobs; all cores by default.)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-30}
build=${2:-build-fuzz}
shift $(($# < 2 ? $# : 2))
cores=$(nproc)
# Half the cores, 1 to 4 targets at a time.
at_once=$((cores / 2))
[ "$at_once" -ge 1 ] || at_once=1
[ "$at_once" -le 4 ] || at_once=4

CC=clang-16 CXX=clang++-16 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUARNEL_FUZZ=ON -DQUARNEL_BUILD_WEB=OFF >/dev/null
cmake --build "$build" -j "${BUILD_JOBS:-$cores}"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

runs="$root/$build/fuzz-runs"
rm -rf "$runs"
mkdir -p "$runs"
symbolizer=/usr/lib/llvm-16/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
export UBSAN_OPTIONS=print_stacktrace=1

# One target: the seeds are copied, so new inputs never land in the
# repository; findings go to its artifacts folder.
fuzz_one() {
  local name=$1 out="$runs/$1"
  mkdir -p "$out/corpus" "$out/artifacts"
  cp tests/fuzz/corpus/"$name"/* "$out/corpus/"
  "$build/tests/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/" "$out/corpus" >"$out/log" 2>&1
}

pids=()
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do wait -n || true; done
  fuzz_one "$name" &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  name=${targets[$i]}
  out="$runs/$name"
  if wait "${pids[$i]}"; then
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/log")
    printf '%-16s %12s runs in %s s, corpus %s inputs\n' "$name" "${execs:-?}" "$seconds" \
      "$(find "$out/corpus" -type f | wc -l)"
  else
    failed=1
    echo "== fuzz target $name failed; its log ($out/log) ends:"
    tail -n 60 "$out/log"
    for found in "$out"/artifacts/*; do
      [ -e "$found" ] && echo "reproducer: $found (run: $build/tests/fuzz/${name}_fuzz $found)"
    done
  fi
done
exit "$failed"
