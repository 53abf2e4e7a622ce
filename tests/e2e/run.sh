#!/usr/bin/env bash
# Runs the end-to-end tests in a private network and mount namespace, so that
# two runs at once never meet on port 8443, on an X display or on a bus.
# Extra arguments go to pytest, e.g. tests/e2e/run.sh -k startup -x
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$repo"

if [[ "${ZT_E2E_IN_NAMESPACE:-}" != 1 ]]; then
  if ((EUID == 0)); then
    ns=(unshare --net --mount --fork)
  else
    ns=(unshare --user --map-root-user --net --mount --fork)
  fi
  # A bound on the whole session; every wait inside has its own deadline too.
  # At the limit unshare gets SIGHUP (it ignores SIGTERM and SIGINT while it
  # waits) and passes SIGTERM on to pytest, which then tears its fixtures down;
  # Ctrl+C reaches pytest directly.
  exec timeout --foreground --signal=HUP --kill-after=30 "${ZT_E2E_TIMEOUT:-3600}" \
    env ZT_E2E_IN_NAMESPACE=1 "${ns[@]}" --kill-child=SIGTERM bash "$0" "$@"
fi

# Inside the namespace: only loopback exists. GLib reports the network as
# available (navigator.onLine) only with a default route; this one points at
# loopback too, so no packet can leave the namespace.
ip link set lo up
ip route add default dev lo
ip -6 route add default dev lo 2>/dev/null || true

# Without a test path among the arguments, the whole folder runs.
paths=()
has_path=0
for a in "$@"; do
  [[ "$a" != -* && -e "${a%%::*}" ]] && has_path=1
done
((has_path)) || paths=(tests/e2e)
export PYTHONDONTWRITEBYTECODE=1
exec /usr/bin/python3 -m pytest -q -p no:cacheprovider "${paths[@]}" "$@"
