#!/usr/bin/env bash
# Runs a measurement on a private desktop (Xvfb 1920x1080, openbox, picom), in private folders and
# a private D-Bus session:
#   bench/shell_session.sh <command> [arguments]
set -euo pipefail
exec "$(dirname "$0")/../scripts/desktop_session.sh" dbus-run-session -- \
  sh -c 'QUILP_PRIVATE_BUS="$DBUS_SESSION_BUS_ADDRESS" exec "$@"' sh "$@"
