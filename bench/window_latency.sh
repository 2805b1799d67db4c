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

if [ -z "${QUILP_DESKTOP_SESSION:-}" ]; then
  exec "$(dirname "$0")/../scripts/desktop_session.sh" "$0" "$build" "$QUILP_EXECUTABLE" "$rounds"
fi
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT

flows='NoteWindowE2eTest.TypingIsStored|ScreenshotE2eTest.ADragSaves'
log="$runtime/measures"
loads=()
for round in $(seq "$rounds"); do
  loads+=("$(cut -d' ' -f1 /proc/loadavg)")
  dbus-run-session -- sh -c 'QUILP_PRIVATE_BUS="$DBUS_SESSION_BUS_ADDRESS" exec "$@"' sh \
    ctest --test-dir "$build" -R "$flows" --timeout 300 --verbose 2>/dev/null |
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
