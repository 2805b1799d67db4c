# Sourced by the shell measurements: the idle cost of the process $q over $idle seconds, CPU time
# and wake-ups (voluntary context switches) per thread; scratch files go to $work.
ticks() { awk '{print $14 + $15}' "/proc/$q/stat"; }
wakeups() {
  for t in /proc/"$q"/task/*; do
    printf '%s\t%s\t%s\n' "${t##*/}" "$(cat "$t/comm")" \
      "$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status")"
  done | sort
}
idle_measure() {
  local before after hz
  sleep 3
  wakeups >"$work/wake-before"
  before=$(ticks)
  sleep "$idle"
  after=$(ticks)
  wakeups >"$work/wake-after"
  hz=$(getconf CLK_TCK)
  echo "idle over ${idle} s, $1: CPU $(((after - before) * 1000 / hz)) ms"
  join -t $'\t' "$work/wake-before" "$work/wake-after" 2>/dev/null |
    awk -F'\t' -v s="$idle" '{printf "  wake-ups of thread %-16s %6d (%.2f/s)\n", $2, $5 - $3, ($5 - $3) / s}'
}
