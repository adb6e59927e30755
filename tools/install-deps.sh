#!/usr/bin/env bash
# Installs what building, running and testing Velomir needs: the Debian
# packages that are missing, and the interface's npm packages when the lock
# file changed. Safe to run again; it does nothing when all is there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake make pkg-config g++ clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libsecret-1-dev
  nlohmann-json3-dev libbrotli-dev libgtest-dev libgmock-dev libbenchmark-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  ffmpeg fonts-cantarell fonts-noto-color-emoji
  xvfb xauth openbox imagemagick webkit2gtk-driver gnome-keyring dbus curl
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if ((${#missing[@]} > 0)); then
  echo "Installing Debian packages: ${missing[*]}"
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

if ! command -v node >/dev/null || ! node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)'; then
  echo "Velomir's interface build needs Node.js 20.19 or newer with npm; found: $(node --version 2>/dev/null || echo none)" >&2
  exit 1
fi

stamp=interface/node_modules/.package-lock.json
if [[ ! -f $stamp || interface/package-lock.json -nt $stamp ]]; then
  echo "Installing npm packages (npm ci)"
  (cd interface && npm ci --no-audit --no-fund --loglevel=error)
fi
