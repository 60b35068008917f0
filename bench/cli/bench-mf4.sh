#!/usr/bin/env bash
# varnock-cli's speed and memory on an MF4 bus log in the data loggers'
# layout, side by side with the same frames as a candump log:
#   - makes a Release build of varnock-cli in build-bench-cli/ (no window, no tests);
#   - generates the benchmark's candump log of 1,000,000 frames (make-candump.py)
#     and writes its frames as an MF4 file as the loggers write their
#     compressed files (make-mf4.py: not finalized, DZ blocks of 512 KiB in DL
#     lists, the data bytes in a VLSD group);
#   - checks that both give the same JSON records but for the file name, the
#     line numbers, the time's written decimals and the direction;
#   - takes the median wall time of RUNS alternating runs of
#     `varnock-cli log --json` on the MF4 file and on the candump log, output
#     to /dev/null, and the peak resident memory (GNU time) of each.
# Exits with status 1 when a goal is missed: on the MF4 file, `log --json` at
# most 1.5 times its time on the candump log, and its peak memory at most
# 1.5 times the candump log's plus 64 MiB: the most two inflated DZ blocks
# may hold (Mf4Inflate.h's kMaxInflated each), one read and one inflated ahead.
#
#   bench/cli/bench-mf4.sh      environment: RUNS (default 7), FRAMES (default
#                               1000000), JOBS (default 2),
#                               VARNOCK_BENCH_BUILD (default build-bench-cli/)
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/setup.sh"
source "$(dirname "${BASH_SOURCE[0]}")/bench-common.sh"

build=${VARNOCK_BENCH_BUILD:-$VARNOCK_ROOT/build-bench-cli}
runs=${RUNS:-7}
frames=${FRAMES:-1000000}
here=$VARNOCK_ROOT/bench/cli
max_over_text=1.5

varnock_install "${VARNOCK_BUILD_PACKAGES[@]}" python3 jq time
varnock_npm  # the npm packages the build embeds (setup.sh)
(cd "$VARNOCK_ROOT" && cmake --preset bench-cli -B "$build" >/dev/null)
cmake --build "$build" -j"${JOBS:-2}" --target varnock-cli >/dev/null
cli=$build/cli/varnock-cli

log=$build/candump-$frames.log
if [ ! -s "$log" ] || [ "$here/make-candump.py" -nt "$log" ]; then
  echo "Generating $log"
  python3 "$here/make-candump.py" "$frames" >"$log.tmp"
  mv "$log.tmp" "$log"
fi
mf4=$build/candump-$frames.mf4
if [ ! -s "$mf4" ] || [ "$log" -nt "$mf4" ] || [ "$here/make-mf4.py" -nt "$mf4" ]; then
  echo "Writing $mf4"
  python3 "$here/make-mf4.py" "$log" "$mf4.tmp"
  mv "$mf4.tmp" "$mf4"
fi

# The same frames: identifier, data, flags and the time to the microsecond.
same='{iface, id, data, remote, fd, t: (.seconds * 1e6 | round)}'
if ! cmp -s <("$cli" log --json "$mf4" | jq -c "$same" | sed 's/"iface":"1"/"iface":null/') \
  <("$cli" log --json "$log" | jq -c "$same" | sed 's/"iface":"[^"]*"/"iface":null/'); then
  echo "bench-mf4.sh: the MF4 file's records are not the candump log's" >&2
  exit 1
fi

bench_describe "$cli"
echo "input: $mf4, $frames frames, $(stat -c %s "$mf4") bytes (the candump log: $(stat -c %s "$log") bytes)"

run_mf4() { "$cli" log --json "$mf4" >/dev/null; }
run_text() { "$cli" log --json "$log" >/dev/null; }
run_mf4
run_text
mf4_ms="" text_ms=""
for ((i = 0; i < runs; i++)); do
  for name in mf4 text; do
    start=$EPOCHREALTIME
    "run_$name"
    end=$EPOCHREALTIME
    ms=$(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.1f", (e - s) * 1000}')
    if [ "$name" = mf4 ]; then mf4_ms+="$ms "; else text_ms+="$ms "; fi
  done
done
peak() { /usr/bin/time -f %M "$cli" log --json "$1" 2>&1 >/dev/null | tail -1; }
mf4_kib=$(peak "$mf4")
text_kib=$(peak "$log")

m=$(median <<<"$mf4_ms")
t=$(median <<<"$text_ms")
rate() { awk -v f="$frames" -v m="$1" 'BEGIN {printf "%.2f M", f / m / 1000}'; }
echo
echo "== Median times and peak memory =="
printf '  %-44s %10s %12s %12s   %s\n' command ms frames/s "peak KiB" "range ms"
printf '  %-44s %10.1f %12s %12s   %s\n' "varnock-cli log --json, MF4 ($runs runs)" "$m" \
  "$(rate "$m")" "$mf4_kib" "$(range <<<"$mf4_ms")"
printf '  %-44s %10.1f %12s %12s   %s\n' "varnock-cli log --json, candump log ($runs runs)" "$t" \
  "$(rate "$t")" "$text_kib" "$(range <<<"$text_ms")"

over=$(awk -v t="$t" -v m="$m" 'BEGIN {printf "%.2f", m / t}')
echo
echo "== Goals =="
check "$over <= $max_over_text" "MF4: $over x the time on the candump log (at most $max_over_text)"
check "$mf4_kib <= $text_kib * 1.5 + 65536" \
  "MF4: peak $mf4_kib KiB (at most 1.5 x the candump log's $text_kib KiB + 64 MiB)"
exit $status
