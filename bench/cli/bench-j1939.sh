#!/usr/bin/env bash
# The speed of varnock-cli's J1939 subcommands on a truck's log with its
# transport traffic, side by side with can-utils' C converter log2asc:
#   - makes a Release build of varnock-cli in build-bench-j1939/ (no window, no tests);
#   - generates a deterministic candump log of 1,000,000 frames with BAM
#     sessions of 2 to 30 packets from several sources, connection (RTS/CTS)
#     sessions, DM1s and address claims among the periodic frames
#     (make-transport.py), and the hostile log that opens every transport
#     session at once (make-transport.py --hostile);
#   - takes the median wall time of RUNS alternating runs of `log2asc`,
#     `varnock-cli log` (for reference), `messages`, `messages --json`, `dtcs`
#     and `nodes` on the log, output to /dev/null, and prints frames per
#     second and the speed-up over log2asc;
#   - measures the peak resident memory (GNU time) of the four J1939
#     subcommands on the log and on the hostile log;
#   - with BASELINE_CLI, a varnock-cli built before log's transport notes (or
#     any other build to hold log against), times its `log` in the same
#     alternation.
# Exits with status 1 when a goal is missed: messages at least 15 times
# log2asc's frames per second, its JSON at least 12 times, dtcs and nodes at
# least 20 times, peak memory at most 16 MiB; with BASELINE_CLI, log with its
# transport notes within 1.10 times the baseline's log.
#
#   bench/cli/bench-j1939.sh    environment: RUNS (default 7), FRAMES (default
#                               1000000), JOBS (default 2), BASELINE_CLI
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/setup.sh"
source "$(dirname "${BASH_SOURCE[0]}")/bench-common.sh"

build=$VARNOCK_ROOT/build-bench-j1939
runs=${RUNS:-7}
frames=${FRAMES:-1000000}
generator=$VARNOCK_ROOT/bench/cli/make-transport.py

min_speedup_messages=15
min_speedup_json=12
min_speedup_tables=20
max_peak_kib=$((16 * 1024))
max_log_ratio=1.10

varnock_install "${VARNOCK_BUILD_PACKAGES[@]}" python3 can-utils time
varnock_npm  # the npm packages the build embeds (setup.sh)
(cd "$VARNOCK_ROOT" && cmake --preset bench-cli -B "$build" >/dev/null)
cmake --build "$build" -j"${JOBS:-2}" --target varnock-cli >/dev/null
cli=$build/cli/varnock-cli

log=$build/transport-$frames.log
hostile=$build/transport-hostile.log
if [ ! -s "$log" ] || [ "$generator" -nt "$log" ]; then
  echo "Generating $log"
  python3 "$generator" "$frames" >"$log.tmp"
  mv "$log.tmp" "$log"
fi
if [ ! -s "$hostile" ] || [ "$generator" -nt "$hostile" ]; then
  python3 "$generator" --hostile >"$hostile.tmp"
  mv "$hostile.tmp" "$hostile"
fi
log_bytes=$(stat -c %s "$log")

names=(log2asc log summary messages json dtcs nodes)
[ -n "${BASELINE_CLI:-}" ] && names=(baseline "${names[@]}")
declare -A label=(
  [log2asc]="log2asc"
  [baseline]="varnock-cli log, baseline"
  [log]="varnock-cli log"
  [summary]="varnock-cli summary"
  [messages]="varnock-cli messages"
  [json]="varnock-cli messages --json"
  [dtcs]="varnock-cli dtcs"
  [nodes]="varnock-cli nodes"
)
declare -A args=(
  [log]="log"
  [summary]="summary"
  [messages]="messages"
  [json]="messages --json"
  [dtcs]="dtcs"
  [nodes]="nodes"
)
run() {  # run NAME FILE
  if [ "$1" = log2asc ]; then
    log2asc -I "$2" -O /dev/null can1
  elif [ "$1" = baseline ]; then
    "$BASELINE_CLI" log "$2" >/dev/null
  else
    # shellcheck disable=SC2086 # the arguments are words
    "$cli" ${args[$1]} "$2" >/dev/null
  fi
}

# The figures only count if the log was read as meant: every frame one
# message or one packet of a transported message, each of those complete
# but for the sessions the end of the log cuts short.
"$cli" messages --json "$log" >"$build/messages.json"
messages=$(wc -l <"$build/messages.json")
transported=$(grep -c '"transport":"[bce]' "$build/messages.json" || true)
incomplete=$(grep -c '"complete":false' "$build/messages.json" || true)
broken=$(grep '"complete":false' "$build/messages.json" | grep -vc '"reason":"input ended"' || true)
rm "$build/messages.json"
if [ "$broken" -gt 0 ] || [ "$transported" -lt 1000 ]; then
  echo "bench-j1939.sh: $transported transported messages, $broken incomplete" >&2
  exit 1
fi

bench_describe "$cli"
echo "input: $log, $frames frames, $log_bytes bytes, $messages messages" \
  "($transported transported, $incomplete ended by the input's end)"

# Warm the page cache and the programs, then alternate the contenders run by run.
for name in "${names[@]}"; do run "$name" "$log"; done
declare -A wall
for ((i = 0; i < runs; i++)); do
  for name in "${names[@]}"; do
    start=$EPOCHREALTIME
    run "$name" "$log"
    end=$EPOCHREALTIME
    wall[$name]+="$(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.3f", (e - s) * 1000}') "
  done
done


declare -A ms speedup
for name in "${names[@]}"; do ms[$name]=$(median <<<"${wall[$name]}"); done
echo
echo "== Median wall time over $runs runs each =="
printf '  %-28s %10s %14s %11s   %s\n' command ms frames/s "x log2asc" "wall range ms"
for name in "${names[@]}"; do
  speedup[$name]=$(awk -v a="${ms[log2asc]}" -v m="${ms[$name]}" 'BEGIN {printf "%.1f", a / m}')
  printf '  %-28s %10.1f %14s %11s   %s\n' "${label[$name]}" "${ms[$name]}" \
    "$(awk -v f="$frames" -v m="${ms[$name]}" 'BEGIN {printf "%.2f M", f / m / 1000}')" \
    "${speedup[$name]}" "$(range <<<"${wall[$name]}")"
done

# ---- Peak memory ----------------------------------------------------------------------

declare -A peak_kib
echo
echo "== Peak resident memory (KiB) =="
printf '  %-28s %12s %12s\n' command "the log" "hostile log"
for name in messages json dtcs nodes; do
  for input in log hostile; do
    file=$log
    [ "$input" = hostile ] && file=$hostile
    # shellcheck disable=SC2086
    /usr/bin/time -f '%M' -o "$build/peak.$name.$input" "$cli" ${args[$name]} "$file" >/dev/null
    peak_kib[$name.$input]=$(tail -n 1 "$build/peak.$name.$input")
  done
  printf '  %-28s %12d %12d\n' "${label[$name]}" "${peak_kib[$name.log]}" "${peak_kib[$name.hostile]}"
done

# ---- Verdict ------------------------------------------------------------------------

echo
echo "== Goals =="
check "${speedup[messages]} >= $min_speedup_messages" \
  "messages: ${speedup[messages]} x log2asc (at least $min_speedup_messages)"
check "${speedup[json]} >= $min_speedup_json" \
  "messages --json: ${speedup[json]} x log2asc (at least $min_speedup_json)"
for name in dtcs nodes; do
  check "${speedup[$name]} >= $min_speedup_tables" \
    "$name: ${speedup[$name]} x log2asc (at least $min_speedup_tables)"
done
if [ -n "${BASELINE_CLI:-}" ]; then
  ratio=$(awk -v b="${ms[baseline]}" -v m="${ms[log]}" 'BEGIN {printf "%.3f", m / b}')
  check "$ratio <= $max_log_ratio" "log: $ratio x the baseline's log (at most $max_log_ratio)"
fi
for key in "${!peak_kib[@]}"; do
  check "${peak_kib[$key]} <= $max_peak_kib" "peak memory of $key: ${peak_kib[$key]} KiB (at most $max_peak_kib)"
done
exit $status
