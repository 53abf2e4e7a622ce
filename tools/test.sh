#!/usr/bin/env bash
# Builds the dev configuration and runs every test: unit tests through CTest,
# then the end-to-end tests. Extra arguments go to pytest (end-to-end only).
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"

bash tools/deps.sh || exit 1
cmake --preset dev >/dev/null || exit 1
cmake --build --preset dev -j2 || exit 1

status=0
echo "== unit tests"
ctest --preset dev --output-on-failure || status=1
echo "== end-to-end tests"
bash tests/e2e/run.sh "$@" || status=1
echo "== packaging"
bash tests/packaging/run.sh || status=1
echo "== sanitizers"
bash tests/sanitizers/run.sh || status=1
echo "== fuzzing"
bash fuzz/run.sh || status=1
exit "$status"
