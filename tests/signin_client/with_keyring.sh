#!/usr/bin/env bash
# Runs a command in a private D-Bus session with an unlocked keyring and a runtime folder of its own: the
# run's session where the tests' fixture started one (TENVO_SIGNIN_SERVICES, see services.sh), else a new one.
set -uo pipefail
# listing the tests needs no session
for arg in "$@"; do
  [ "$arg" = --gtest_list_tests ] && exec "$@"
done
if [ -n "${TENVO_SIGNIN_SERVICES:-}" ] && [ -f "$TENVO_SIGNIN_SERVICES/bus.env" ]; then
  # shellcheck source=/dev/null
  . "$TENVO_SIGNIN_SERVICES/bus.env"
  exec "$@"
fi
if [ -z "${TENVO_PRIVATE_BUS:-}" ]; then
  export TENVO_PRIVATE_BUS=1
  exec dbus-run-session -- "$0" "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
fi
scratch=$(mktemp -d)
chmod 700 "$scratch"
export XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p -m 700 "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
printf 'tenvo-test' | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1
"$@"
rc=$?
# The keyring does not always end with its bus; one left running keeps the test's output open, and the test
# runner waits on it. Ours is the one whose runtime folder is this run's.
for pid in $(pgrep -x gnome-keyring-d); do
  if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"; then
    kill "$pid" 2>/dev/null
  fi
done
rm -rf "$scratch"
exit $rc
