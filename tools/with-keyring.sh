#!/usr/bin/env bash
# Runs a command inside a private session bus that has its own freshly
# created, unlocked GNOME Keyring, so credential tests never touch the
# user's real keyring.
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
dbus-run-session -- bash -c '
  printf %s velomir-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  # The daemon creates the login keyring after it has returned. A secret saved
  # before that finds no default collection, and the keyring then waits for a
  # person to create one.
  for _ in $(seq 100); do
    [[ -s "$XDG_DATA_HOME/keyrings/login.keyring" ]] && break
    sleep 0.1
  done
  "$@"' keyring "$@"
