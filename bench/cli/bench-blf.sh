#!/usr/bin/env bash
# varnock-cli's speed on a Vector BLF log, side by side with python-can's BLF
# reader and with varnock-cli on the same frames as a candump log:
#   - makes a Release build of varnock-cli in build-bench-cli/ (no window, no tests);
#   - generates the benchmark's candump log of 1,000,000 frames (make-candump.py)
#     and writes its frames as BLF with python-can's BLFWriter (zlib, 128 KiB
#     containers, as python-can writes by default; blf-python-can.py);
#   - times python-can's BLFReader over the BLF (median of PYTHON_RUNS runs,
#     its own clock around the loop), then the median wall time of RUNS
#     alternating runs of `varnock-cli log --json` on the BLF and on the
#     candump log, output to /dev/null, and prints frames per second;
#   - checks that the BLF gives as many JSON records as the log has frames.
# Exits with status 1 when a goal is missed: on the BLF, `log --json` at least
# 20 times python-can's frames per second and at most 2 times its own time on
# the candump log.
#
#   bench/cli/bench-blf.sh      environment: RUNS (default 7), PYTHON_RUNS
#                               (default 3), FRAMES (default 1000000), JOBS (default 2),
#                               VARNOCK_BENCH_BUILD (default build-bench-cli/)
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/setup.sh"
source "$(dirname "${BASH_SOURCE[0]}")/bench-common.sh"

build=${VARNOCK_BENCH_BUILD:-$VARNOCK_ROOT/build-bench-cli}
runs=${RUNS:-7}
python_runs=${PYTHON_RUNS:-3}
frames=${FRAMES:-1000000}
here=$VARNOCK_ROOT/bench/cli
python=/usr/bin/python3  # Debian's, where python3-can is

min_speedup_python=20
max_over_text=2

varnock_install "${VARNOCK_BUILD_PACKAGES[@]}" python3 python3-can
varnock_npm  # the npm packages the build embeds (setup.sh)
(cd "$VARNOCK_ROOT" && cmake --preset bench-cli -B "$build" >/dev/null)
cmake --build "$build" -j"${JOBS:-2}" --target varnock-cli >/dev/null
cli=$build/cli/varnock-cli

log=$build/candump-$frames.log
if [ ! -s "$log" ] || [ "$here/make-candump.py" -nt "$log" ]; then
  echo "Generating $log"
  "$python" "$here/make-candump.py" "$frames" >"$log.tmp"
  mv "$log.tmp" "$log"
fi
blf=$build/candump-$frames.blf
if [ ! -s "$blf" ] || [ "$log" -nt "$blf" ] || [ "$here/blf-python-can.py" -nt "$blf" ]; then
  echo "Writing $blf with python-can"
  "$python" "$here/blf-python-can.py" write "$log" "$blf.tmp.blf"
  mv "$blf.tmp.blf" "$blf"
fi

records=$("$cli" log --json "$blf" | wc -l)
if [ "$records" -ne "$frames" ]; then
  echo "bench-blf.sh: varnock-cli log --json wrote $records records for $frames frames" >&2
  exit 1
fi

bench_describe "$cli"
echo "input: $blf, $frames frames, $(stat -c %s "$blf") bytes (the candump log: $(stat -c %s "$log") bytes)"


python_ms=""
for ((i = 0; i < python_runs; i++)); do
  read -r count seconds < <("$python" "$here/blf-python-can.py" read "$blf")
  if [ "$count" -ne "$frames" ]; then
    echo "bench-blf.sh: python-can read $count frames of $frames" >&2
    exit 1
  fi
  python_ms+="$(awk -v s="$seconds" 'BEGIN {printf "%.1f", s * 1000}') "
done

run_blf() { "$cli" log --json "$blf" >/dev/null; }
run_text() { "$cli" log --json "$log" >/dev/null; }
run_blf
run_text
blf_ms="" text_ms=""
for ((i = 0; i < runs; i++)); do
  for name in blf text; do
    start=$EPOCHREALTIME
    "run_$name"
    end=$EPOCHREALTIME
    ms=$(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.1f", (e - s) * 1000}')
    if [ "$name" = blf ]; then blf_ms+="$ms "; else text_ms+="$ms "; fi
  done
done

py=$(median <<<"$python_ms")
b=$(median <<<"$blf_ms")
t=$(median <<<"$text_ms")
rate() { awk -v f="$frames" -v m="$1" 'BEGIN {printf "%.2f M", f / m / 1000}'; }
echo
echo "== Median times =="
printf '  %-44s %10s %12s   %s\n' command ms frames/s "range ms"
printf '  %-44s %10.1f %12s   %s\n' "python-can BLFReader ($python_runs runs)" "$py" "$(rate "$py")" \
  "$(range <<<"$python_ms")"
printf '  %-44s %10.1f %12s   %s\n' "varnock-cli log --json, BLF ($runs runs)" "$b" "$(rate "$b")" \
  "$(range <<<"$blf_ms")"
printf '  %-44s %10.1f %12s   %s\n' "varnock-cli log --json, candump log ($runs runs)" "$t" \
  "$(rate "$t")" "$(range <<<"$text_ms")"

speedup=$(awk -v p="$py" -v b="$b" 'BEGIN {printf "%.1f", p / b}')
over=$(awk -v t="$t" -v b="$b" 'BEGIN {printf "%.2f", b / t}')
echo
echo "== Goals =="
check "$speedup >= $min_speedup_python" \
  "BLF: $speedup x python-can's frames per second (at least $min_speedup_python)"
check "$over <= $max_over_text" \
  "BLF: $over x the time on the candump log (at most $max_over_text)"
exit $status
