#!/usr/bin/env bash
# The speed of varnock-cli signals on the benchmark's truck log, side by side
# with can-utils' C converter log2asc and with python3-canmatrix:
#   - makes a Release build of varnock-cli in build-bench-signals/ (no window,
#     no tests);
#   - generates the deterministic candump log of make-candump.py (1,000,000
#     frames of a truck's bus);
#   - decodes it with two DBC files: Debian's J1939 DBC (python3-canmatrix's
#     canmatrix/j1939.dbc, 357 messages, every signal unscaled: 7.6 rows per
#     frame of the log) and tests/cli/data/truck-scaled.dbc (the log's
#     parameters with their J1939 scaling, 14 messages: 1.4 rows per frame);
#   - takes the median wall time of RUNS alternating runs of log2asc,
#     varnock-cli log (for reference) and varnock-cli signals in text and
#     JSON with each DBC, output to /dev/null, and prints frames per second
#     and the speed-up over log2asc;
#   - times python3-canmatrix decoding the log's first CANMATRIX_FRAMES frames
#     with each DBC (canmatrix-decode.py: frames matched once per identifier,
#     every signal's physical value computed), and prints the speed-up of
#     varnock-cli signals --json over it; for reference, the first
#     CANMATRIX_PLAIN_FRAMES frames through canmatrix's own CanMatrix.decode
#     (--plain), which looks each frame up anew (and with the scaled DBC,
#     whose identifiers' sources are 0xFE, matches none of the log's frames);
#   - takes the median wall time of LOAD_RUNS runs of varnock-cli signals
#     with each DBC on an empty log: the DBC's loading, with the process's
#     start;
#   - measures the peak resident memory (GNU time) of signals --json with
#     each DBC on the log.
# Exits with status 1 when a goal is missed: signals at least 10 times
# log2asc's frames per second and at least 100 times canmatrix's, a DBC
# loaded in under 20 ms, peak memory at most 16 MiB plus the DBC's size.
#
#   bench/cli/bench-signals.sh   environment: RUNS (default 7), FRAMES (default
#                                1000000), CANMATRIX_FRAMES (default 100000),
#                                CANMATRIX_PLAIN_FRAMES (default 5000), LOAD_RUNS
#                                (default 21), JOBS (default 2)
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/setup.sh"
source "$(dirname "${BASH_SOURCE[0]}")/bench-common.sh"

build=$VARNOCK_ROOT/build-bench-signals
runs=${RUNS:-7}
frames=${FRAMES:-1000000}
canmatrix_frames=${CANMATRIX_FRAMES:-100000}
canmatrix_plain_frames=${CANMATRIX_PLAIN_FRAMES:-5000}
load_runs=${LOAD_RUNS:-21}
generator=$VARNOCK_ROOT/bench/cli/make-candump.py
decoder=$VARNOCK_ROOT/bench/cli/canmatrix-decode.py
j1939_dbc=/usr/lib/python3/dist-packages/canmatrix/j1939.dbc
scaled_dbc=$VARNOCK_ROOT/tests/cli/data/truck-scaled.dbc

min_speedup_log2asc=10
min_speedup_canmatrix=100
max_load_ms=20
max_peak_base_kib=$((16 * 1024))

varnock_install "${VARNOCK_BUILD_PACKAGES[@]}" python3 python3-canmatrix can-utils time
varnock_npm  # the npm packages the build embeds (setup.sh)
(cd "$VARNOCK_ROOT" && cmake --preset bench-cli -B "$build" >/dev/null)
cmake --build "$build" -j"${JOBS:-2}" --target varnock-cli >/dev/null
cli=$build/cli/varnock-cli

# The interpreter with canmatrix: Debian's, where another python3 comes first.
python=python3
python3 -c 'import canmatrix' 2>/dev/null || python=/usr/bin/python3

log=$build/candump-$frames.log
if [ ! -s "$log" ] || [ "$generator" -nt "$log" ]; then
  echo "Generating $log"
  python3 "$generator" "$frames" >"$log.tmp"
  mv "$log.tmp" "$log"
fi
log_bytes=$(stat -c %s "$log")

names=(log2asc log j1939_text j1939_json scaled_text scaled_json)
declare -A label=(
  [log2asc]="log2asc"
  [log]="varnock-cli log"
  [j1939_text]="signals, J1939 DBC"
  [j1939_json]="signals --json, J1939 DBC"
  [scaled_text]="signals, scaled DBC"
  [scaled_json]="signals --json, scaled DBC"
)
declare -A args=(
  [log]="log"
  [j1939_text]="signals --dbc $j1939_dbc"
  [j1939_json]="signals --json --dbc $j1939_dbc"
  [scaled_text]="signals --dbc $scaled_dbc"
  [scaled_json]="signals --json --dbc $scaled_dbc"
)
run() {  # run NAME FILE
  if [ "$1" = log2asc ]; then
    log2asc -I "$2" -O /dev/null can1
  else
    # shellcheck disable=SC2086 # the arguments are words
    "$cli" ${args[$1]} "$2" >/dev/null 2>&1
  fi
}

# The figures only count if the log was decoded: with the J1939 DBC more rows
# than frames, with the scaled one more than a tenth as many.
declare -A rows
for dbc in j1939 scaled; do
  # shellcheck disable=SC2086 # the arguments are words
  rows[$dbc]=$("$cli" ${args[${dbc}_json]} "$log" 2>/dev/null | wc -l)
done
if [ "${rows[j1939]}" -le "$frames" ] || [ "${rows[scaled]}" -le $((frames / 10)) ]; then
  echo "bench-signals.sh: ${rows[j1939]} and ${rows[scaled]} rows from $frames frames" >&2
  exit 1
fi

bench_describe "$cli"
echo "input: $log, $frames frames, $log_bytes bytes; rows: ${rows[j1939]} with the J1939 DBC" \
  "($(stat -c %s "$j1939_dbc") bytes), ${rows[scaled]} with the scaled DBC" \
  "($(stat -c %s "$scaled_dbc") bytes)"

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


declare -A ms speedup fps
for name in "${names[@]}"; do ms[$name]=$(median <<<"${wall[$name]}"); done
echo
echo "== Median wall time over $runs runs each =="
printf '  %-30s %10s %14s %11s   %s\n' command ms frames/s "x log2asc" "wall range ms"
for name in "${names[@]}"; do
  speedup[$name]=$(awk -v a="${ms[log2asc]}" -v m="${ms[$name]}" 'BEGIN {printf "%.1f", a / m}')
  fps[$name]=$(awk -v f="$frames" -v m="${ms[$name]}" 'BEGIN {printf "%.0f", f / m * 1000}')
  printf '  %-30s %10.1f %14s %11s   %s\n' "${label[$name]}" "${ms[$name]}" \
    "$(awk -v f="${fps[$name]}" 'BEGIN {printf "%.2f M", f / 1e6}')" "${speedup[$name]}" \
    "$(range <<<"${wall[$name]}")"
done

# ---- python3-canmatrix ---------------------------------------------------------------

declare -A canmatrix_fps canmatrix_speedup
echo
echo "== python3-canmatrix decoding the log's first frames =="
printf '  %-30s %10s %10s %14s %14s\n' "DBC, script" frames signals seconds "frames/s"
for run in j1939 scaled j1939-plain scaled-plain; do
  dbc=${run%-plain}
  file=$j1939_dbc
  [ "$dbc" = scaled ] && file=$scaled_dbc
  options=()
  count=$canmatrix_frames
  if [ "$run" != "$dbc" ]; then
    options=(--plain)
    count=$canmatrix_plain_frames
  fi
  read -r done_frames signals seconds < <("$python" "$decoder" "${options[@]}" "$file" "$log" \
    "$count" 2>/dev/null)
  canmatrix_fps[$run]=$(awk -v f="$done_frames" -v s="$seconds" 'BEGIN {printf "%.0f", f / s}')
  canmatrix_speedup[$run]=$(awk -v v="${fps[${dbc}_json]}" -v c="${canmatrix_fps[$run]}" \
    'BEGIN {printf "%.0f", v / c}')
  printf '  %-30s %10d %10d %14s %14d   signals --json: %s x\n' "$run" "$done_frames" \
    "$signals" "$seconds" "${canmatrix_fps[$run]}" "${canmatrix_speedup[$run]}"
done

# ---- Loading a DBC -------------------------------------------------------------------

declare -A load_ms
echo
echo "== Median wall time of signals on an empty log over $load_runs runs (process start included) =="
for dbc in j1939 scaled; do
  file=$j1939_dbc
  [ "$dbc" = scaled ] && file=$scaled_dbc
  times=""
  for ((i = 0; i < load_runs; i++)); do
    start=$EPOCHREALTIME
    "$cli" signals --dbc "$file" /dev/null
    end=$EPOCHREALTIME
    times+="$(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.3f", (e - s) * 1000}') "
  done
  load_ms[$dbc]=$(median <<<"$times")
  printf '  %-30s %8.2f ms   (range %s)\n' "$dbc" "${load_ms[$dbc]}" "$(range <<<"$times")"
done

# ---- Peak memory ----------------------------------------------------------------------

declare -A peak_kib limit_kib
echo
echo "== Peak resident memory of signals --json on the log (KiB) =="
for dbc in j1939 scaled; do
  file=$j1939_dbc
  [ "$dbc" = scaled ] && file=$scaled_dbc
  /usr/bin/time -f '%M' -o "$build/peak.$dbc" "$cli" signals --json --dbc "$file" "$log" >/dev/null
  peak_kib[$dbc]=$(tail -n 1 "$build/peak.$dbc")
  limit_kib[$dbc]=$((max_peak_base_kib + $(stat -c %s "$file") / 1024))
  printf '  %-30s %10d   (at most %d)\n' "$dbc" "${peak_kib[$dbc]}" "${limit_kib[$dbc]}"
done

# ---- Verdict ------------------------------------------------------------------------

echo
echo "== Goals =="
for name in j1939_text j1939_json scaled_text scaled_json; do
  check "${speedup[$name]} >= $min_speedup_log2asc" \
    "${label[$name]}: ${speedup[$name]} x log2asc's frames/s (at least $min_speedup_log2asc)"
done
for dbc in j1939 scaled; do
  check "${canmatrix_speedup[$dbc]} >= $min_speedup_canmatrix" \
    "signals --json, $dbc DBC: ${canmatrix_speedup[$dbc]} x canmatrix's frames/s (at least $min_speedup_canmatrix)"
  check "${load_ms[$dbc]} < $max_load_ms" \
    "$dbc DBC loaded, process start included: ${load_ms[$dbc]} ms (under $max_load_ms)"
  check "${peak_kib[$dbc]} <= ${limit_kib[$dbc]}" \
    "$dbc DBC: peak memory ${peak_kib[$dbc]} KiB (at most 16 MiB and the DBC's size)"
done
exit $status
