#!/usr/bin/env bash
# Runs a test program with a Secret Service of its own: a private D-Bus session with gnome-keyring,
# its keyring in a temporary home. The bus, and with it the keyring daemon, end with the program.
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
# shellcheck disable=SC2016
dbus-run-session -- bash -c '
  printf "test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  exec "$@"' with-keyring "$@" 2> >(grep -v "Failed to set fd limit" >&2)
