#!/usr/bin/env bash
# Runs Zentrova desktop against the local demo service.
#
# With $DISPLAY set, the program opens on that display. Without one, it runs
# on a private X server (Xvfb + openbox) with a fresh home folder, and
# screenshots of the splash and of the main window are written into a new
# folder; it then keeps running until Ctrl+C, or ends at once with
# --screenshots-only.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"

screenshots_only=0
for arg in "$@"; do
  case "$arg" in
    --screenshots-only) screenshots_only=1 ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo: unknown option $arg" >&2; exit 2 ;;
  esac
done

bash tools/deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j2

build=build/dev
exe=$build/zentrova
cert=$build/devcert/cert.pem
key=$build/devcert/key.pem

pids=()
work=$(mktemp -d "${TMPDIR:-/tmp}/zentrova-demo-run.XXXXXX")
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
  done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits up to $1 seconds for a visible window whose WM_CLASS instance is
# zentrova and whose title matches the regular expression $2.
wait_window() {
  local deadline=$((SECONDS + $1)) id
  while ((SECONDS < deadline)); do
    for id in $(xdotool search --onlyvisible --classname '^zentrova$' 2>/dev/null); do
      if xdotool getwindowname "$id" 2>/dev/null | grep -Eq "$2"; then
        echo "$id"
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}

start_demo() {
  local ready=$work/demo.out
  /usr/bin/python3 demo/server.py --port 8443 --cert "$cert" --key "$key" "$@" >"$ready" &
  pids+=($!)
  local deadline=$((SECONDS + 20))
  until grep -q "demo ready" "$ready"; do
    if ! kill -0 "${pids[-1]}" 2>/dev/null; then
      echo "demo: the demo service did not start (is port 8443 in use?)" >&2
      exit 1
    fi
    if ((SECONDS >= deadline)); then
      echo "demo: the demo service did not get ready within 20 s" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "Demo service: https://zentrova.localhost:8443"
}

if [[ -n "${DISPLAY:-}" ]]; then
  start_demo
  "$exe" &
  pids+=($!)
  wait "${pids[-1]}" || true
  exit 0
fi

# --- headless: private X server, window manager and session bus ------------
# Xvfb picks a free display itself and writes its number into the pipe.
mkfifo "$work/display"
exec 3<>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 -u 3 number || { echo "demo: Xvfb did not start" >&2; exit 1; }
exec 3<&-
export DISPLAY=":$number"

home=$work/home
mkdir -p "$home/Downloads" "$work/run"
chmod 700 "$work/run"
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
  XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$work/run
unset XDG_DOWNLOAD_DIR WAYLAND_DISPLAY
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
deadline=$((SECONDS + 20))
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
  ((SECONDS < deadline)) || { echo "demo: openbox did not start" >&2; exit 1; }
  sleep 0.1
done

bus_address=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 | {
  read -r address; read -r pid; echo "$address $pid"; })
export DBUS_SESSION_BUS_ADDRESS=${bus_address% *}
pids+=("${bus_address##* }")

# The dashboard takes 2 s to finish loading, so that the splash can be seen.
start_demo --dashboard-delay 2

shots=$(mktemp -d "${TMPDIR:-/tmp}/zentrova-screenshots.XXXXXX")
"$exe" >"$shots/zentrova.log" 2>&1 &
pids+=($!)
app=${pids[-1]}

if wait_window 30 '^Zentrova$' >/dev/null; then
  sleep 0.5 # let the splash page paint
  import -window root "$shots/splash.png"
else
  echo "demo: no splash window appeared" >&2
fi
if wait_window 30 'Analisi Tattica Video' >/dev/null; then
  sleep 1.5 # let the dashboard paint
  import -window root "$shots/main.png"
else
  echo "demo: the main window did not appear within 30 s" >&2
fi
echo "Screenshot in: $shots"

if ((screenshots_only)); then
  exit 0
fi
echo "Running on display $DISPLAY; Ctrl+C ends."
wait "$app" || true
