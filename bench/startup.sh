#!/usr/bin/env bash
# Holds UserForm1's start-up against the toolkit's floor for the same window:
# builds startup_floor and startup_form (Release, in build-bench/), then
# compares them
#   - by instructions executed under callgrind (the figure to hold: the form
#     may execute at most 3% more than the floor), with the functions where the
#     form spends more than the floor;
#   - by median wall time and peak resident memory over alternating runs (the
#     form may use at most 1 MiB more than the floor).
# Exits with status 1 when either limit is passed, so it serves as a check.
#
#   bench/startup.sh            environment: RUNS (default 21), JOBS (default 2),
#                               TOP (functions listed, default 25)
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"

build=$VARNOCK_ROOT/build-bench
runs=${RUNS:-21}
top=${TOP:-25}
max_ratio=1.03
max_extra_mib=1

varnock_install "${VARNOCK_BUILD_PACKAGES[@]}" libbenchmark-dev valgrind time
varnock_npm  # the npm packages the build embeds (setup.sh)
(cd "$VARNOCK_ROOT" && cmake --preset bench >/dev/null)
cmake --build "$build" -j"${JOBS:-2}" --target startup_floor startup_form >/dev/null

programs=(startup_floor startup_form)

# One environment for both programs: headless, a fixed hash seed so that runs
# repeat instruction for instruction, and nothing inherited from the caller.
runtime=$build/runtime
mkdir -p "$runtime"
chmod 700 "$runtime"
run_env=(env -i "PATH=/usr/bin:/bin" "HOME=$HOME" "LANG=C.UTF-8" "XDG_RUNTIME_DIR=$runtime"
         "QT_QPA_PLATFORM=offscreen" "QT_HASH_SEED=0")

# Warm the caches (fontconfig, pages) and check that both programs succeed.
for program in "${programs[@]}"; do
  for _ in 1 2; do
    if ! "${run_env[@]}" "$build/bench/$program" >/dev/null 2>&1; then
      echo "$program failed" >&2
      exit 1
    fi
  done
done

# ---- Instructions -----------------------------------------------------------

declare -A total
for program in "${programs[@]}"; do
  out=$build/callgrind.$program.out
  "${run_env[@]}" valgrind --tool=callgrind --callgrind-out-file="$out" \
    "$build/bench/$program" >/dev/null 2>"$build/callgrind.$program.log" ||
    { echo "$program failed under callgrind, see $build/callgrind.$program.log" >&2; exit 1; }
  total[$program]=$(awk '/^(summary|totals):/ {print $2; exit}' "$out")
  for kind in inclusive self; do
    inclusive=no
    [ "$kind" = inclusive ] && inclusive=yes
    callgrind_annotate --inclusive=$inclusive --threshold=100 "$out" \
      >"$build/callgrind.$program.$kind.txt"
  done
done

ir_ratio=$(awk -v f="${total[startup_form]}" -v b="${total[startup_floor]}" 'BEGIN {printf "%.4f", f / b}')

# Functions by cost, joined over the two programs, written to $3 as
# "form-floor floor form function", largest excess first.
join_costs() {
  awk '
    # Lines of callgrind_annotate: "  1,234 (12.34%)  file:function [object]".
    function cost(text) { gsub(",", "", text); return text + 0 }
    FNR == 1 { file++ }
    /^ *[0-9][0-9,]* +(\([ 0-9.]+%\) +)?[^ ]/ && !/PROGRAM TOTALS/ {
      n = $1
      name = $0
      sub(/^ *[0-9][0-9,]* +(\([ 0-9.]+%\) +)?/, "", name)
      # The object a function is reported in can differ between two runs
      # (libc or the loader): only an unnamed address keeps its object.
      object = ""
      if (match(name, / \[[^]]*\]$/)) {
        object = substr(name, RSTART + 2, RLENGTH - 3)
        name = substr(name, 1, RSTART - 1)
        sub(/.*\//, "", object)
        if (object == "startup_floor" || object == "startup_form") object = "program"
      }
      if (name ~ /^\?\?\?:0x/) name = name " [" object "]"
      if (file == 1) floor[name] += cost(n); else form[name] += cost(n)
      seen[name] = 1
    }
    END {
      for (name in seen) printf "%d\t%d\t%d\t%s\n", form[name] - floor[name], floor[name], form[name], name
    }' "$1" "$2" | sort -t$'\t' -k1,1nr >"$3"
}

print_costs() {
  printf '%14s %14s %14s  %s\n' "form-floor" "floor" "form" "function"
  awk -F'\t' '{ printf "%+14d %14d %14d  %s\n", $1, $2, $3, substr($4, 1, 120) }'
}

# The inclusive cost of the first function whose name starts with $2.
function_cost() {
  awk -v name="$2" '
    { line = $0; sub(/^ *[0-9][0-9,]* +(\([ 0-9.]+%\) +)?(\?\?\?:)?/, "", line) }
    index(line, name) == 1 { gsub(",", "", $1); print $1; found = 1; exit }
    END { if (!found) print 0 }' "$1"
}

echo
echo "== Instructions (callgrind, Ir) =="
printf '  floor %15s\n  form  %15s\n' "${total[startup_floor]}" "${total[startup_form]}"
printf '  form/floor %.4f (limit %s), excess %d\n' "$ir_ratio" "$max_ratio" \
  "$((total[startup_form] - total[startup_floor]))"

echo
echo "== Phases (inclusive Ir) =="
printf '  %-34s %14s %14s %14s\n' phase floor form form-floor
for phase in "outside main (loading, static init)" "QApplication::QApplication(" "startup::BuildWindow(" \
             "startup::ShowWindow(" "startup::DestroyWindow(" "QApplication::~QApplication("; do
  declare -A cost=()
  for program in "${programs[@]}"; do
    file=$build/callgrind.$program.inclusive.txt
    if [ "${phase:0:7}" = outside ]; then
      cost[$program]=$((total[$program] - $(function_cost "$file" "main [")))
    else
      cost[$program]=$(function_cost "$file" "$phase")
    fi
  done
  printf '  %-34s %14d %14d %+14d\n' "${phase%(}" "${cost[startup_floor]}" "${cost[startup_form]}" \
    "$((cost[startup_form] - cost[startup_floor]))"
done

for kind in self inclusive; do
  join_costs "$build/callgrind.startup_floor.$kind.txt" "$build/callgrind.startup_form.$kind.txt" \
    "$build/callgrind.excess.$kind.txt"
  echo
  echo "== Top $top functions by $kind cost where the form exceeds the floor =="
  awk -v top="$top" 'NR <= top' "$build/callgrind.excess.$kind.txt" | print_costs
  echo "-- and the 10 where the floor exceeds the form most --"
  awk -F'\t' '$1 < 0' "$build/callgrind.excess.$kind.txt" | sort -t$'\t' -k1,1n |
    awk 'NR <= 10' | print_costs
done
echo "(callgrind files: $build/callgrind.startup_{floor,form}.out;" \
  "all functions joined: $build/callgrind.excess.{self,inclusive}.txt)"

# ---- Wall time and peak resident memory ---------------------------------------

declare -A times rss
for ((i = 0; i < runs; i++)); do
  for program in "${programs[@]}"; do
    start=$EPOCHREALTIME
    "${run_env[@]}" /usr/bin/time -f '%M' -o "$build/time.out" "$build/bench/$program" \
      >/dev/null 2>&1 || { echo "$program failed" >&2; exit 1; }
    end=$EPOCHREALTIME
    times[$program]+="$(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.3f", (e - s) * 1000}') "
    rss[$program]+="$(tail -n 1 "$build/time.out") "
  done
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
range() { tr ' ' '\n' | grep . | sort -n | awk 'NR == 1 {lo = $1} {hi = $1} END {print lo "-" hi}'; }

declare -A median_ms median_kib
echo
echo "== Wall time and peak RSS over $runs alternating runs each =="
for program in "${programs[@]}"; do
  median_ms[$program]=$(median <<<"${times[$program]}")
  median_kib[$program]=$(median <<<"${rss[$program]}")
  printf '  %-14s median %8.1f ms (range %s ms)   peak RSS median %7d KiB (range %s KiB)\n' \
    "$program" "${median_ms[$program]}" "$(range <<<"${times[$program]}")" \
    "${median_kib[$program]}" "$(range <<<"${rss[$program]}")"
done
time_ratio=$(awk -v f="${median_ms[startup_form]}" -v b="${median_ms[startup_floor]}" 'BEGIN {printf "%.3f", f / b}')
extra_mib=$(awk -v f="${median_kib[startup_form]}" -v b="${median_kib[startup_floor]}" 'BEGIN {printf "%+.3f", (f - b) / 1024}')
echo "  wall time form/floor $time_ratio"
echo "  peak RSS form-floor $extra_mib MiB (limit +$max_extra_mib MiB)"

# ---- Verdict --------------------------------------------------------------------

status=0
if awk -v r="$ir_ratio" -v m="$max_ratio" 'BEGIN {exit !(r > m)}'; then
  echo "FAIL: the form executes $ir_ratio times the floor's instructions (limit $max_ratio)"
  status=1
fi
if awk -v x="$extra_mib" -v m="$max_extra_mib" 'BEGIN {exit !(x > m)}'; then
  echo "FAIL: the form's peak RSS is $extra_mib MiB above the floor's (limit $max_extra_mib MiB)"
  status=1
fi
[ $status -eq 0 ] && echo "PASS: instructions $ir_ratio <= $max_ratio, memory $extra_mib MiB <= +$max_extra_mib MiB"
exit $status
