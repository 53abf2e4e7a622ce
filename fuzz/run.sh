#!/usr/bin/env bash
# Builds the fuzz preset and runs every target for a bounded time from its seeds.
# Exits non-zero when a target crashes; the input is left in build/fuzz/crashes/.
#   fuzz/run.sh [SECONDS_PER_TARGET]   (default 15)
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
seconds=${1:-15}
targets=(navigation names window_state notify access)

cmake --preset fuzz >/dev/null || exit 1
cmake --build --preset fuzz -j2 || exit 1

out=build/fuzz/crashes
mkdir -p "$out"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for t in "${targets[@]}"; do
  # New inputs go to a scratch folder: the committed seeds stay as they are.
  work=$(mktemp -d)
  echo "== fuzz_$t (${seconds}s)"
  if ! build/fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$out/$t-" "$work" "fuzz/corpus/$t" 2>build/fuzz/fuzz_"$t".log; then
    status=1
    echo "fuzz_$t: crash; log in build/fuzz/fuzz_$t.log, input in $out/"
    grep -E "ERROR|check failed|runtime error|SUMMARY" build/fuzz/fuzz_"$t".log | head -n 5
  else
    grep -E "stat::number_of_executed_units|cov:" build/fuzz/fuzz_"$t".log | tail -n 1
  fi
  rm -rf "$work"
done
exit "$status"
