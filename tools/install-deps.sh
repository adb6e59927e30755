#!/usr/bin/env bash
# Installs what building, running and testing Velomir needs: the Debian
# packages that are missing, and the interface's npm packages when the lock
# file changed. Safe to run again; it does nothing when all is there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake make pkg-config g++ clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libegl-dev libcurl4-openssl-dev libsecret-1-dev
  nlohmann-json3-dev libbrotli-dev libgtest-dev libgmock-dev libbenchmark-dev libsodium-dev libarchive-dev
  libexpat1-dev zlib1g-dev liblzma-dev xz-utils libxml2-utils clang libclang-rt-14-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  ffmpeg mpv fonts-cantarell fonts-noto-color-emoji
  xvfb xauth openbox imagemagick webkit2gtk-driver gnome-keyring dbus curl
  desktop-file-utils appstream dpkg-dev x11-utils xdotool gdb
)

# One query for all of them: this runs before every build, and should cost nothing.
installed=$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for package in "${packages[@]}"; do
  grep -q "^$package ii" <<<"$installed" || missing+=("$package")
done

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

# apt-get fails at once while another package manager (an unattended upgrade, a second install)
# holds its locks: wait for it, up to ten minutes, instead of failing beside it.
apt_get() {
  local deadline=$((SECONDS + 600)) output
  for (( ; ; )); do
    if output=$("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=60 "$@" 2>&1); then
      return 0
    fi
    if [[ $output == *"Could not get lock"* || $output == *"Unable to acquire"* ]] && ((SECONDS < deadline)); then
      echo "Waiting for another package manager to finish..." >&2
      sleep 5
      continue
    fi
    printf '%s\n' "$output" >&2
    return 1
  done
}

if ((${#missing[@]} > 0)); then
  echo "Installing Debian packages: ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq "${missing[@]}"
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
