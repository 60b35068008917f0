#!/usr/bin/env bash
# The speed and size of varnock-cli report on the benchmark's truck log:
#   - makes a Release build of varnock-cli in build-bench-cli/;
#   - generates the deterministic candump log of make-candump.py (1,000,000
#     frames of a 500 kbit/s truck bus);
#   - takes the median wall time of RUNS alternating runs of report without
#     a DBC beside summary, and of report with Debian's J1939 DBC (python3-
#     canmatrix's canmatrix/j1939.dbc) beside signals --json > /dev/null,
#     and the peak resident memory (GNU time) of each;
#   - gives the pages' sizes and the time headless Chromium takes to show
#     each whole, from the start of its loading to every chart drawn
#     (report-load.js, the median of 5 loads);
#   - makes a page of TEN_MILLION frames of one PGN read from a pipe, for
#     its memory and size.
# Exits with status 1 when a goal is missed: report within 1.5 times
# summary's time without a DBC and signals --json's with the J1939 DBC, each
# page under 10 MB, shown in under 2 seconds.
#
#   bench/cli/bench-report.sh   environment: RUNS (default 5), FRAMES (default
#                               1000000), TEN_MILLION (default 10000000),
#                               JOBS (default 2)
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/setup.sh"
source "$(dirname "${BASH_SOURCE[0]}")/bench-common.sh"

build=$VARNOCK_ROOT/build-bench-cli
runs=${RUNS:-5}
frames=${FRAMES:-1000000}
ten=${TEN_MILLION:-10000000}
generator=$VARNOCK_ROOT/bench/cli/make-candump.py
j1939_dbc=/usr/lib/python3/dist-packages/canmatrix/j1939.dbc

varnock_install "${VARNOCK_BUILD_PACKAGES[@]}" python3 python3-canmatrix time chromium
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
pages=$build/report-pages
mkdir -p "$pages"

declare -A label=(
  [summary]="varnock-cli summary"
  [report]="varnock-cli report --bitrate 500k"
  [signals]="varnock-cli signals --json --dbc j1939.dbc"
  [report_dbc]="varnock-cli report --bitrate 500k --dbc j1939.dbc"
)
# shellcheck disable=SC2317 # called as run_$name
{
  run_summary() { "$cli" summary "$log" >/dev/null; }
  run_report() { "$cli" report --bitrate 500k "$log" -o "$pages/plain.html"; }
  run_signals() { "$cli" signals --json --dbc "$j1939_dbc" "$log" >/dev/null 2>&1; }
  run_report_dbc() { "$cli" report --bitrate 500k --dbc "$j1939_dbc" "$log" -o "$pages/j1939.html" 2>/dev/null; }
}
names=(summary report signals report_dbc)

bench_describe "$cli"
echo "input: $log, $frames frames, $(stat -c %s "$log") bytes"
declare -A times peaks
for name in "${names[@]}"; do run_"$name"; done  # warm the page cache
for ((i = 0; i < runs; i++)); do
  for name in "${names[@]}"; do
    start=$(date +%s%N)
    run_"$name"
    times[$name]+=" $((($(date +%s%N) - start) / 1000000))"
  done
done
for name in "${names[@]}"; do
  peaks[$name]=$( { /usr/bin/time -f %M bash -c "$(declare -f run_"$name"); cli=$cli log=$log pages=$pages j1939_dbc=$j1939_dbc run_$name" >/dev/null; } 2>&1 | tail -1)
  printf '%-52s %6s ms (%s)  peak %s KiB\n' "${label[$name]}" "$(echo "${times[$name]}" | median)" \
    "$(echo "${times[$name]}" | range)" "${peaks[$name]}"
done
median_of() { echo "${times[$1]}" | median; }
ratio_plain=$(awk "BEGIN {printf \"%.2f\", $(median_of report) / $(median_of summary)}")
ratio_dbc=$(awk "BEGIN {printf \"%.2f\", $(median_of report_dbc) / $(median_of signals)}")
plain_bytes=$(stat -c %s "$pages/plain.html")
dbc_bytes=$(stat -c %s "$pages/j1939.html")
read -r plain_ms plain_charts < <(node "$VARNOCK_ROOT/bench/cli/report-load.js" "$pages/plain.html")
read -r dbc_ms dbc_charts < <(node "$VARNOCK_ROOT/bench/cli/report-load.js" "$pages/j1939.html")
echo "page without a DBC: $plain_bytes bytes, $plain_charts charts, shown whole in $plain_ms ms"
echo "page with the J1939 DBC: $dbc_bytes bytes, $dbc_charts charts, shown whole in $dbc_ms ms"

if [ "$ten" -gt 0 ]; then
  ten_page=$pages/one-pgn.html
  ten_peak=$( { /usr/bin/time -f %M "$cli" report -o "$ten_page" < <(python3 -c "
import sys
out = sys.stdout
for i in range($ten):
    out.write('(%d.%06d) can0 0CF00400#%02XFF20FFFFFFFFFF\n' % (1000 + i // 1000, (i % 1000) * 1000, i % 256))
"); } 2>&1 | tail -1)
  echo "$ten frames of one PGN from a pipe: page $(stat -c %s "$ten_page") bytes, peak $ten_peak KiB"
fi

echo "goals:"
check "$ratio_plain <= 1.5" "report without a DBC at most 1.5 times summary's time ($ratio_plain)"
check "$ratio_dbc <= 1.5" "report with the J1939 DBC at most 1.5 times signals --json's ($ratio_dbc)"
check "$plain_bytes < 10000000 && $dbc_bytes < 10000000" "pages under 10 MB"
check "$plain_ms < 2000 && $dbc_ms < 2000" "Chromium shows each page whole in under 2 s"
exit $status
