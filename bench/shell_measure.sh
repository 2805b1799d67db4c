#!/usr/bin/env bash
# Measures the desktop shell on the running X display ($DISPLAY) with a tray host:
#   capture latency (copy -> row), idle CPU and wake-ups over 60 s with an empty clipboard and
#   with a 3840x2160 image on it,
#   startup time to the first shown window and resident memory with 100,000 records.
# Usage: bench/shell_measure.sh <path to Quilp> [idle seconds]
set -euo pipefail
quilp=${1:?path to Quilp}
idle=${2:-60}
work=$(mktemp -d /tmp/quilp-measure-XXXXXX)
mkdir -p "$work/appdata" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export APPDATA="$work/appdata" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
  XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
db="$APPDATA/Quilp/marrowby.sqlite"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

now_ms() { date +%s%3N; }
visible() { xdotool search --onlyvisible --name '^Quilp$' >/dev/null 2>&1; }
stop_quilp() { kill "$1"; wait "$1" 2>/dev/null || true; }

trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
pids+=($!)

# First start creates the database.
"$quilp" >/dev/null 2>&1 & q=$!
until [ -f "$db" ] && visible; do sleep 0.05; done
sleep 1

# Capture latency: copy -> row, ten samples.
total=0
for i in $(seq 10); do
  text="latency sample $i $RANDOM"
  start=$(now_ms)
  printf '%s' "$text" | xclip -selection clipboard
  until [ "$(sqlite3 "$db" "SELECT COUNT(*) FROM clips WHERE text = '$text'")" = 1 ]; do sleep 0.005; done
  total=$((total + $(now_ms) - start))
  sleep 0.3
done
echo "capture latency (mean of 10): $((total / 10)) ms"

# Idle cost: CPU time and wake-ups (voluntary context switches, per thread) over the idle time,
# first with an empty clipboard, then with a 4K image on it.
source "$(dirname "$0")/idle_measure.sh"
xclip -selection clipboard -i /dev/null
idle_measure "empty clipboard"
convert -size 3840x2160 plasma:fractal "$work/4k.png" 2>/dev/null
xclip -selection clipboard -t image/png -i "$work/4k.png"
idle_measure "a $(stat -c %s "$work/4k.png")-byte 3840x2160 PNG on the clipboard"
stop_quilp "$q"

# 100,000 records.
sqlite3 "$db" <<'SQL'
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
INSERT OR IGNORE INTO clips (id, kind, text, updated_at)
SELECT printf('%064x', i), 'text',
       '记录 ' || i || ' 今天下午三点在三楼会议室讨论新版本的发布计划，请大家提前准备好各自负责模块的进度说明。 https://example.com/' || i,
       (strftime('%s', 'now') * 1000) - i * 1000
FROM n;
SQL
echo "records: $(sqlite3 "$db" 'SELECT COUNT(*) FROM clips')"
printf 'nothing new' | xclip -selection clipboard
start=$(now_ms)
"$quilp" >/dev/null 2>&1 & q=$!
until visible; do sleep 0.005; done
echo "startup to first shown window with 100,000 records: $(( $(now_ms) - start )) ms"
sleep 5
echo "resident memory with 100,000 records (500 listed): $(awk '/VmRSS/ {print $2 " " $3}' "/proc/$q/status")"
stop_quilp "$q"
