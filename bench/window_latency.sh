#!/usr/bin/env bash
# Times two window flows of a Quilp build through the whole-program tests, which print them:
#   notepad hotkey -> the note window's editor has the keyboard focus,
#   end of a region drag (mouse release) -> the image record is stored.
# Each flow runs from several window states, the whole set repeated; min/median per flow and the
# load average are printed. Runs on a private desktop (Xvfb, openbox, picom) with private folders.
# The times include starting xdotool for the key or release and the tests' polling step.
# Usage: bench/window_latency.sh <test build dir> <path to the Quilp to time> [rounds]
set -euo pipefail
build=$(realpath "${1:?test build dir}")
export QUILP_EXECUTABLE=$(realpath "${2:?path to Quilp}")
rounds=${3:-5}

runtime=$(mktemp -d /tmp/quilp-latency-XXXXXX)
chmod 700 "$runtime"
for folder in home appdata config data cache state tmp wm; do mkdir -p "$runtime/$folder"; done
export HOME="$runtime/home" APPDATA="$runtime/appdata" XDG_CONFIG_HOME="$runtime/config" \
  XDG_DATA_HOME="$runtime/data" XDG_CACHE_HOME="$runtime/cache" XDG_STATE_HOME="$runtime/state" \
  TMPDIR="$runtime/tmp" XDG_RUNTIME_DIR="$runtime"
pids=()
cleanup() { kill "${pids[@]}" 2>/dev/null || true; rm -rf "$runtime"; }
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$runtime/display" >/dev/null 2>&1 &
pids+=($!)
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

flows='NoteWindowE2eTest.TypingIsStored|ScreenshotE2eTest.ADragSaves'
log="$runtime/measures"
loads=()
for round in $(seq "$rounds"); do
  loads+=("$(cut -d' ' -f1 /proc/loadavg)")
  dbus-run-session -- ctest --test-dir "$build" -R "$flows" --timeout 300 --verbose 2>/dev/null |
    grep -o '\[measure\].*' >>"$log" || true
done

echo "Quilp: $QUILP_EXECUTABLE; $rounds rounds; load average at each round: ${loads[*]}"
summary() {
  local label=$1 pattern=$2
  grep "$pattern" "$log" | grep -o '[0-9]* ms$' | cut -d' ' -f1 | sort -n |
    awk -v label="$label" '{v[NR] = $1}
      END {
        if (NR == 0) { printf "%s: no samples\n", label; exit }
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%s: %d samples, min %d ms, median %s ms, max %d ms\n", label, NR, v[1], m, v[NR]
      }'
}
summary "notepad hotkey -> focused editor" 'notepad hotkey to the focused editor'
summary "end of region drag -> image record" 'end of the region drag to the image record'
