#!/usr/bin/env bash
# Runs a command inside its own D-Bus session with a fresh, unlocked
# keyring (its files in a folder of its own, so no earlier keyring of this
# machine's user, locked with another password, gets in the way): the
# Secret Service that the tests and the benchmarks save profiles into.
#   scripts/with-keyring.sh <command> [arguments...]
set -euo pipefail
keyrings=$(mktemp -d)
exec dbus-run-session -- bash -c \
  'printf quarnel-test | XDG_DATA_HOME="$0" gnome-keyring-daemon --unlock --components=secrets >/dev/null; "$@"' \
  "$keyrings" "$@"
