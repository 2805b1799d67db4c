#!/usr/bin/env bash
# Measures what one text capture costs the running program, on the X display ($DISPLAY), with a
# tray host and the window hidden (SHOWN=1: the window shown): CPU time per capture (all threads, from schedstat, the idle
# cost over the same time taken off) and the latency from starting the copying program to the
# committed row (median and p95).
# Usage: bench/capture_cost.sh <path to Quilp> [database to start from] [copies]
set -euo pipefail
quilp=${1:?path to Quilp}
seed=${2:-}
copies=${3:-100}
work=$(mktemp -d /tmp/quilp-capture-cost-XXXXXX)
mkdir -p "$work/appdata/Quilp" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export APPDATA="$work/appdata" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
  XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
db="$APPDATA/Quilp/marrowby.sqlite"
if [ -n "$seed" ]; then
  cp "$seed" "$db"
  [ -f "$seed-search" ] && cp "$seed-search" "$db-search"
fi
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
pids+=($!)
printf 'before the run' | xclip -selection clipboard
if [ -n "${SHOWN:-}" ]; then "$quilp" >/dev/null 2>&1 & else "$quilp" --hidden >/dev/null 2>&1 & fi
q=$!
pids+=("$q")
until [ -f "$db" ] && [ "$(sqlite3 "$db" "SELECT COUNT(*) FROM clips WHERE text = 'before the run'")" = 1 ]; do
  sleep 0.05
done
sleep 5 # the index check and the first list settle

python3 - "$q" "$db" "$copies" <<'PY'
import os, sqlite3, statistics, subprocess, sys, time

pid, db, copies = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])

def cpu_ns():
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total

connection = sqlite3.connect(f"file:{db}?mode=ro", uri=True)
def newest():
    row = connection.execute(
        "SELECT text FROM clips WHERE deleted = 0 ORDER BY updated_at DESC LIMIT 1").fetchone()
    return row[0] if row else None

gap = 0.3
idle_before = cpu_ns()
time.sleep(gap * copies / 4)
idle_rate = (cpu_ns() - idle_before) / (gap * copies / 4)

def user_system():
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return int(fields[11]), int(fields[12])

latencies = []
ticks_before = user_system()
started = cpu_ns()
wall = time.monotonic()
for i in range(copies):
    text = f"capture cost sample {i} {os.getpid()} {time.time_ns()}"
    start = time.monotonic()
    p = subprocess.Popen(["xclip", "-selection", "clipboard"], stdin=subprocess.PIPE)
    p.stdin.write(text.encode())
    p.stdin.close()
    while newest() != text:
        time.sleep(0.0005)
    latencies.append((time.monotonic() - start) * 1000)
    time.sleep(gap)
spent = cpu_ns() - started - idle_rate * (time.monotonic() - wall)
ticks_after = user_system()
hz = os.sysconf("SC_CLK_TCK")
latencies.sort()
print(f"copies: {copies}, records at start: {connection.execute('SELECT COUNT(*) FROM clips').fetchone()[0] - copies}")
print(f"CPU per capture: {spent / copies / 1e6:.2f} ms (idle {idle_rate / 1e6:.3f} ms/s taken off)")
print(f"  of it in user space {(ticks_after[0] - ticks_before[0]) * 1000 / hz / copies:.2f} ms, "
      f"in the kernel {(ticks_after[1] - ticks_before[1]) * 1000 / hz / copies:.2f} ms")
print(f"latency copy -> committed row: median {statistics.median(latencies):.1f} ms, "
      f"p95 {latencies[int(len(latencies) * 0.95) - 1]:.1f} ms")
PY
