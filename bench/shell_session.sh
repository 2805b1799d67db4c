#!/usr/bin/env bash
# Runs a measurement on a private display as users have it (Xvfb 1920x1080, openbox, picom), in
# private folders and a private D-Bus session:
#   bench/shell_session.sh <command> [arguments]
set -euo pipefail
runtime=$(mktemp -d /tmp/quilp-bench-XXXXXX)
chmod 700 "$runtime"
for folder in home appdata config data cache state tmp wm; do mkdir -p "$runtime/$folder"; done
export HOME="$runtime/home" APPDATA="$runtime/appdata" XDG_CONFIG_HOME="$runtime/config" \
  XDG_DATA_HOME="$runtime/data" XDG_CACHE_HOME="$runtime/cache" XDG_STATE_HOME="$runtime/state" \
  TMPDIR="$runtime/tmp" XDG_RUNTIME_DIR="$runtime"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$runtime/display" >/dev/null 2>&1 &
pids=($!)
cleanup() { kill "${pids[@]}" 2>/dev/null || true; rm -rf "$runtime"; }
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$runtime/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$runtime/display")"
HOME="$runtime/wm" XDG_CONFIG_HOME="$runtime/wm" XDG_CACHE_HOME="$runtime/wm" \
  openbox --config-file /etc/xdg/openbox/rc.xml >/dev/null 2>&1 &
pids+=($!)
HOME="$runtime/wm" XDG_CONFIG_HOME="$runtime/wm" picom --config /dev/null --backend xrender \
  >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
dbus-run-session -- "$@"
