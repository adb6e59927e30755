#!/usr/bin/env bash
# Installs the system package with apt-get, starts the installed program
# under Xvfb, checks that its window comes up, and removes the package again.
# Needs root (or sudo), as any system-wide install does.
#
#   tools/test-deb.sh <velomir_*.deb>
set -euo pipefail

deb=$(realpath "$1")
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
home=$(mktemp -d)
app=
cleanup() {
  [[ -n $app ]] && kill "$app" 2>/dev/null
  [[ -n ${xvfb:-} ]] && kill "$xvfb" 2>/dev/null
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get remove -y -qq velomir >/dev/null 2>&1 || true
  rm -rf "$home"
}
trap cleanup EXIT

DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "$deb" >/dev/null
test -x /usr/bin/velomir
test -f /usr/share/applications/org.velomir.Velomir.desktop
test -f /usr/share/icons/hicolor/256x256/apps/org.velomir.Velomir.png
test -f /usr/share/metainfo/org.velomir.Velomir.metainfo.xml

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$home/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 50); do
  [[ -s $home/display ]] && break
  sleep 0.1
done
display=:$(head -n1 "$home/display")
env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config" \
  DISPLAY=$display DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent velomir >"$home/log" 2>&1 &
app=$!
for _ in $(seq 1 60); do
  if DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -q '"Velomir"'; then
    echo "The installed package starts: its window \"Velomir\" is open."
    exit 0
  fi
  kill -0 "$app" 2>/dev/null || break
  sleep 0.5
done
echo "The installed package did not open its window; its output:" >&2
cat "$home/log" >&2
exit 1
