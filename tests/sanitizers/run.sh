#!/usr/bin/env bash
# Builds the asan preset (AddressSanitizer + UndefinedBehaviorSanitizer), runs the
# unit tests in it, then the end-to-end start-up and download scenarios once
# against the sanitized program. Any sanitizer report fails the run.
# Extra arguments go to pytest.
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$repo"

# Short allocation stacks: a leak is matched against the few frames around its
# allocation, not against the main loop beneath every callback. The fast unwinder
# keeps the program quick enough for the scenarios' time limits.
common="malloc_context_size=8:fast_unwind_on_malloc=1"
export LSAN_OPTIONS="suppressions=$repo/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:strict_string_checks=1:check_initialization_order=1:$common"

cmake --preset asan >/dev/null || exit 1
cmake --build --preset asan -j2 || exit 1

status=0
echo "== unit tests (asan)"
ctest --preset asan -j2 || status=1

echo "== end-to-end start-up and downloads (asan)"
# Reports of the program go to files: a scenario may stop it in ways that hide its
# standard error.
reports=$(mktemp -d)
export ASAN_OPTIONS="$ASAN_OPTIONS:log_path=$reports/asan"
export UBSAN_OPTIONS="$UBSAN_OPTIONS:log_path=$reports/ubsan"
# Start-up, the downloads (stored files and web-view downloads), faults and load.
tests=(tests/e2e/test_startup.py tests/e2e/test_files.py tests/e2e/test_faults.py)
ZT_BUILD_DIR="$repo/build/asan" bash tests/e2e/run.sh "${tests[@]}" "$@" || status=1
if compgen -G "$reports/*" >/dev/null; then
  echo "sanitizer reports:"
  for f in "$reports"/*; do echo "--- $f"; head -n 60 "$f"; done
  status=1
fi
rm -rf "$reports"
exit "$status"
