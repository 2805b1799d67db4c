#!/usr/bin/env bash
# Measures capture on a Wayland display ($WAYLAND_DISPLAY, a compositor with data-control such
# as sway) while another window (weston-flower) has the focus, the Wayland twin of
# shell_measure.sh: capture latency (wl-copy start -> committed row), rapid copies (runs of ten
# copies 50 ms apart), idle CPU and wake-ups with an empty clipboard and with a 4K image on it.
# Quilp runs in private folders on a private session bus.
# Usage: bench/wayland_measure.sh <path to Quilp> [idle seconds] [runs]
set -euo pipefail
quilp=${1:?path to Quilp}
idle=${2:-60}
runs=${3:-5}
: "${WAYLAND_DISPLAY:?a Wayland display}"
if [ -z "${QUILP_MEASURE_WORK:-}" ]; then
  work=$(mktemp -d /tmp/quilp-measure-XXXXXX)
  mkdir -p "$work/appdata" "$work/home" "$work/runtime" "$work/tmp"
  chmod 700 "$work/runtime"
  # The private bus starts with the private folders, so nothing it starts writes the user's.
  export QUILP_MEASURE_WORK="$work" APPDATA="$work/appdata" HOME="$work/home" \
    XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache" TMPDIR="$work/tmp"
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  rm -rf "$work"
  exit "$status"
fi
work=$QUILP_MEASURE_WORK
db="$APPDATA/Quilp/marrowby.sqlite"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

now_ms() { date +%s%3N; }
rows_with() { sqlite3 "$db" "SELECT COUNT(*) FROM clips WHERE text = '$1'" 2>/dev/null || echo 0; }

QT_QPA_PLATFORM=wayland DISPLAY= "$quilp" >/dev/null 2>&1 &
q=$!
pids+=("$q")
until [ -f "$db" ]; do sleep 0.05; done
sleep 1
weston-flower >/dev/null 2>&1 &
pids+=($!)
sleep 1

samples=()
for i in $(seq 10); do
  text="latency sample $i $RANDOM"
  start=$(now_ms)
  printf '%s' "$text" | wl-copy
  until [ "$(rows_with "$text")" = 1 ]; do sleep 0.005; done
  samples+=($(($(now_ms) - start)))
  sleep 0.3
done
sorted=$(printf '%s\n' "${samples[@]}" | sort -n | tr '\n' ' ')
echo "capture latency, wl-copy start -> row (10 samples, ms): $sorted"

for run in $(seq "$runs"); do
  for i in $(seq 0 9); do
    printf 'rapid %s %s' "$run" "$i" | wl-copy
    sleep 0.05
  done
  sleep 2
  found=$(sqlite3 "$db" "SELECT COUNT(*) FROM clips WHERE text LIKE 'rapid $run %'")
  echo "run $run: $found of 10 copies 50 ms apart recorded"
done

source "$(dirname "$0")/idle_measure.sh"
wl-copy --clear
idle_measure "empty clipboard"
convert -size 3840x2160 plasma:fractal "$work/4k.png" 2>/dev/null
wl-copy --type image/png <"$work/4k.png"
idle_measure "a $(stat -c %s "$work/4k.png")-byte 3840x2160 PNG on the clipboard"
wl-copy --clear
cleanup
