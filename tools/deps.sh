#!/usr/bin/env bash
# Installs the Debian packages needed to build, test and demo Zentrova desktop.
# Only the missing ones are installed; running it again changes nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev nlohmann-json3-dev
  libgtest-dev googletest openssl
  xvfb openbox xdotool x11-utils wmctrl imagemagick
  dbus dbus-x11
  python3-pytest python3-gi python3-dbus gir1.2-glib-2.0
  util-linux iproute2
  desktop-file-utils appstream dpkg-dev file
  ca-certificates clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [[ "$status" == installed ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=()
if ((EUID != 0)); then
  sudo=(sudo)
fi

echo "deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq >/dev/null
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
