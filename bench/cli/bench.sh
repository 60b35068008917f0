#!/usr/bin/env bash
# varnock-cli's speed on a long candump log, side by side with can-utils' own
# C converter log2asc and with `wc -l` as the floor:
#   - makes a Release build of varnock-cli in build-bench-cli/ (no window, no tests);
#   - generates a deterministic candump log of 1,000,000 29-bit frames
#     (make-candump.py, about 51 MB);
#   - takes the median wall time of RUNS alternating runs of `wc -l`, `log2asc`,
#     `varnock-cli log` (text), `varnock-cli log --json` and `varnock-cli summary`
#     on that file, output to /dev/null, and prints frames per second, the
#     speed-up over log2asc and the time over `wc -l`'s;
#   - measures the peak resident memory (GNU time) of the three varnock-cli runs on
#     a 1 GiB stream from a pipe: the file catted again and again into `-`.
# Exits with status 1 when a goal is missed: text and summary at least 20 times
# log2asc's frames per second, JSON at least 15 times, each at most 8 times
# `wc -l`'s time, peak memory at most 8 MiB.
#
#   bench/cli/bench.sh          environment: RUNS (default 7), FRAMES (default
#                               1000000), STREAM_MIB (default 1024), JOBS (default 2)
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/setup.sh"
source "$(dirname "${BASH_SOURCE[0]}")/bench-common.sh"

build=$VARNOCK_ROOT/build-bench-cli
runs=${RUNS:-7}
frames=${FRAMES:-1000000}
stream_mib=${STREAM_MIB:-1024}
generator=$VARNOCK_ROOT/bench/cli/make-candump.py

min_speedup_text=20
min_speedup_json=15
min_speedup_summary=20
max_over_floor=8
max_peak_kib=$((8 * 1024))

varnock_install "${VARNOCK_BUILD_PACKAGES[@]}" python3 can-utils time
varnock_npm  # the npm packages the build embeds (setup.sh)
(cd "$VARNOCK_ROOT" && cmake --preset bench-cli -B "$build" >/dev/null)
cmake --build "$build" -j"${JOBS:-2}" --target varnock-cli >/dev/null
cli=$build/cli/varnock-cli

log=$build/candump-$frames.log
if [ ! -s "$log" ] || [ "$generator" -nt "$log" ]; then
  echo "Generating $log"
  python3 "$generator" "$frames" >"$log.tmp"
  mv "$log.tmp" "$log"
fi
log_bytes=$(stat -c %s "$log")

# The contenders, each reading the whole file and writing to /dev/null.
names=(wc log2asc text json summary)
declare -A label=(
  [wc]="wc -l"
  [log2asc]="log2asc"
  [text]="varnock-cli log"
  [json]="varnock-cli log --json"
  [summary]="varnock-cli summary"
)
# shellcheck disable=SC2317 # called as run_$name
{
  run_wc() { wc -l "$log" >/dev/null; }
  run_log2asc() { log2asc -I "$log" -O /dev/null can1; }
  run_text() { "$cli" log "$log" >/dev/null; }
  run_json() { "$cli" log --json "$log" >/dev/null; }
  run_summary() { "$cli" summary "$log" >/dev/null; }
}

# The figures only count if every frame was read as one: one JSON object per
# frame, and the text output line for line the input.
json_objects=$("$cli" log --json "$log" | wc -l)
if [ "$json_objects" -ne "$frames" ]; then
  echo "bench.sh: varnock-cli log --json wrote $json_objects objects for $frames frames" >&2
  exit 1
fi
if ! "$cli" log "$log" | cut -d' ' -f1-3 | cmp -s - "$log"; then
  echo "bench.sh: varnock-cli log does not give back the input's lines" >&2
  exit 1
fi

bench_describe "$cli"
echo "input: $log, $frames frames, $log_bytes bytes"

# The CPU time (user and system) of the script's finished children so far, in
# ms, into cpu_ms. Bash's own `times` and no subshell: reading it starts no
# child that would count.
children_cpu_ms() {
  local user sys part minutes seconds
  times >"$build/times.txt"
  { read -r _ _; read -r user sys; } <"$build/times.txt"
  cpu_ms=0
  for part in "$user" "$sys"; do  # e.g. 0m1.234s
    minutes=${part%%m*}
    seconds=${part#*m}
    seconds=${seconds%s}
    cpu_ms=$((cpu_ms + minutes * 60000 + 10#${seconds/./}))
  done
}

# Warm the page cache and the programs, then alternate the contenders run by
# run. Wall time decides; the CPU time shows how much of it the machine's other
# work took.
for name in "${names[@]}"; do "run_$name"; done
declare -A wall cpu
for ((i = 0; i < runs; i++)); do
  for name in "${names[@]}"; do
    children_cpu_ms
    cpu_before=$cpu_ms
    start=$EPOCHREALTIME
    "run_$name"
    end=$EPOCHREALTIME
    children_cpu_ms
    wall[$name]+="$(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.3f", (e - s) * 1000}') "
    cpu[$name]+="$((cpu_ms - cpu_before)) "
  done
done


declare -A ms speedup over_floor
for name in "${names[@]}"; do
  ms[$name]=$(median <<<"${wall[$name]}")
done
echo
echo "== Median wall time over $runs runs each =="
printf '  %-24s %10s %14s %11s %14s %10s   %s\n' command "ms" "frames/s" "x log2asc" "x wc -l time" \
  "CPU ms" "wall range ms"
for name in "${names[@]}"; do
  speedup[$name]=$(awk -v a="${ms[log2asc]}" -v m="${ms[$name]}" 'BEGIN {printf "%.1f", a / m}')
  over_floor[$name]=$(awk -v w="${ms[wc]}" -v m="${ms[$name]}" 'BEGIN {printf "%.1f", m / w}')
  printf '  %-24s %10.1f %14s %11s %14s %10s   %s\n' "${label[$name]}" "${ms[$name]}" \
    "$(awk -v f="$frames" -v m="${ms[$name]}" 'BEGIN {printf "%.2f M", f / m / 1000}')" \
    "${speedup[$name]}" "${over_floor[$name]}" "$(median <<<"${cpu[$name]}")" \
    "$(range <<<"${wall[$name]}")"
done

# ---- Peak memory on a long stream -------------------------------------------------

repeats=$(((stream_mib * 1024 * 1024 + log_bytes - 1) / log_bytes))
stream_mib_real=$(awk -v b="$log_bytes" -v r="$repeats" 'BEGIN {printf "%.0f", b * r / 1048576}')
declare -A peak_kib
echo
echo "== Peak resident memory on a $stream_mib_real MiB stream from a pipe ($repeats times the file) =="
for name in text json summary; do
  args=(log -)
  [ "$name" = json ] && args=(log --json -)
  [ "$name" = summary ] && args=(summary -)
  start=$EPOCHREALTIME
  for ((i = 0; i < repeats; i++)); do cat "$log"; done |
    /usr/bin/time -f '%M' -o "$build/peak.$name" "$cli" "${args[@]}" >/dev/null
  end=$EPOCHREALTIME
  peak_kib[$name]=$(tail -n 1 "$build/peak.$name")
  printf '  %-24s %8d KiB   (%.1f s)\n' "varnock-cli ${args[*]}" "${peak_kib[$name]}" \
    "$(awk -v s="$start" -v e="$end" 'BEGIN {print e - s}')"
done

# ---- Verdict ------------------------------------------------------------------------

echo
echo "== Goals =="
check "${speedup[text]} >= $min_speedup_text" "text: ${speedup[text]} x log2asc (at least $min_speedup_text)"
check "${speedup[json]} >= $min_speedup_json" "JSON: ${speedup[json]} x log2asc (at least $min_speedup_json)"
check "${speedup[summary]} >= $min_speedup_summary" \
  "summary: ${speedup[summary]} x log2asc (at least $min_speedup_summary)"
for name in text json summary; do
  check "${over_floor[$name]} <= $max_over_floor" \
    "${label[$name]}: ${over_floor[$name]} x wc -l's time (at most $max_over_floor)"
done
for name in text json summary; do
  check "${peak_kib[$name]} <= $max_peak_kib" \
    "${label[$name]}: peak memory ${peak_kib[$name]} KiB (at most $max_peak_kib KiB)"
done
exit $status
