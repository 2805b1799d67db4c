#!/usr/bin/env bash
# Runs a command on a private desktop: an Xvfb display of the given size (default 1920x1080) with
# openbox and picom, private user folders, all ended afterwards.
#   scripts/desktop_session.sh [--size WxH] command [args...]
set -euo pipefail
size=1920x1080
if [ "${1:-}" = "--size" ]; then
  size=$2
  shift 2
fi
runtime=$(mktemp -d /tmp/quilp-desktop-XXXXXX)
chmod 700 "$runtime"
for folder in home appdata config data cache state tmp wm; do mkdir -p "$runtime/$folder"; done
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$runtime"
}
trap cleanup EXIT
export HOME="$runtime/home" APPDATA="$runtime/appdata" XDG_CONFIG_HOME="$runtime/config" \
  XDG_DATA_HOME="$runtime/data" XDG_CACHE_HOME="$runtime/cache" XDG_STATE_HOME="$runtime/state" \
  TMPDIR="$runtime/tmp" XDG_RUNTIME_DIR="$runtime"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$runtime/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$runtime/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$runtime/display")" QUILP_DESKTOP_SESSION=1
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
status=0
"$@" || status=$?
exit "$status"
