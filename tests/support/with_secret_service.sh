#!/bin/sh
# Runs a command in a private D-Bus session with private home folders. With "--keyring" an
# unlocked gnome-keyring serves the secret service there; without it no secret service runs.
# QUILP_PRIVATE_BUS names that bus: tests that reach the session bus refuse any other.
set -eu
keyring=no
if [ "${1:-}" = "--keyring" ]; then
  keyring=yes
  shift
fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/runtime" "$root/config" "$root/data"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_RUNTIME_DIR="$root/runtime" XDG_CONFIG_HOME="$root/config" \
  XDG_DATA_HOME="$root/data"
export QUILP_TEST_KEYRING="$keyring"
# A session bus that activates nothing on demand: the standard one would start gnome-keyring (and
# its prompter) by itself, so "no secret service" could never be tested.
cat > "$root/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$root/runtime</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
status=0
if [ "$keyring" = yes ]; then
  dbus-run-session --config-file="$root/bus.conf" -- sh -c \
    'printf %s quilp-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null &&
     i=0 && until dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q "boolean true"; do
       i=$((i + 1)); [ "$i" -lt 600 ] || exit 1; done &&
     QUILP_PRIVATE_BUS="$DBUS_SESSION_BUS_ADDRESS" exec "$@"' \
    sh "$@" || status=$?
else
  dbus-run-session --config-file="$root/bus.conf" -- \
    sh -c 'QUILP_PRIVATE_BUS="$DBUS_SESSION_BUS_ADDRESS" exec "$@"' sh "$@" || status=$?
fi
exit "$status"
