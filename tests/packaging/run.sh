#!/usr/bin/env bash
# Builds the release configuration and its .deb, then checks the package, the files it
# installs, the program started from it (offline, in a network namespace of its own) and
# the macOS bundle metadata. Extra arguments go to pytest.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$repo"

cmake --preset release >/dev/null
cmake --build --preset release -j2
cmake --build --preset release --target package >/dev/null

export PYTHONDONTWRITEBYTECODE=1
exec /usr/bin/python3 -m pytest -q -ra -p no:cacheprovider tests/packaging "$@"
