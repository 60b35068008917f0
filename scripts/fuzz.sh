#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a
# bounded time on a copy of its seed corpus. Exits non-zero when a target
# finds a crash, a sanitizer report or a broken property; the input that did
# it is left in build-fuzz/artifacts/.
#
#   VARNOCK_FUZZ_SECONDS   seconds per target (default 30)
#   VARNOCK_FUZZ_JOBS      build jobs (default 2)
#   VARNOCK_FUZZ_BUILD     build directory instead of build-fuzz/
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

seconds=${VARNOCK_FUZZ_SECONDS:-30}
jobs=${VARNOCK_FUZZ_JOBS:-2}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "VARNOCK_FUZZ_SECONDS must be a whole number of seconds, not '$seconds'" >&2
  exit 2
fi

# Each target: its name (the program fuzz/fuzz_NAME, seeds in fuzz/corpus/NAME/,
# a libFuzzer dictionary fuzz/NAME.dict if there is one) and the longest input
# it is given in bytes.
targets=(
  "decimal 64"
  "hex 64"
  "logline 512"
  "logtext 4096"
  "transport 4096"
  "dbc 8192"
  "blf 65536"
  "mf4 65536"
  "split 4096"
)

varnock_install clang libclang-rt-14-dev cmake make

build_dir=${VARNOCK_FUZZ_BUILD:-$VARNOCK_ROOT/build-fuzz}
varnock_npm  # the npm packages the build embeds (setup.sh)
(cd "$VARNOCK_ROOT" && cmake --preset fuzz -B "$build_dir" >/dev/null)
programs=()
for entry in "${targets[@]}"; do
  programs+=("fuzz_${entry%% *}")
done
cmake --build "$build_dir" -j"$jobs" --target "${programs[@]}"

# The fuzzers add what they find to the corpus they are given: give them a
# fresh copy of the seeds, never the seeds themselves.
failed=0
summary=()
for entry in "${targets[@]}"; do
  read -r name max_len <<<"$entry"
  target="fuzz_$name"
  corpus="$build_dir/corpus/$name"
  artifacts="$build_dir/artifacts/$name/"
  log="$build_dir/$target.log"
  rm -rf "$corpus"
  mkdir -p "$corpus" "$artifacts"
  cp "$VARNOCK_ROOT/fuzz/corpus/$name/"* "$corpus/"

  options=(-max_total_time="$seconds" -max_len="$max_len" -timeout=10 -print_final_stats=1
    -artifact_prefix="$artifacts")
  dict="$VARNOCK_ROOT/fuzz/$name.dict"
  if [ -f "$dict" ]; then options+=(-dict="$dict"); fi

  echo "Running $target for $seconds s (log: $log)"
  status=0
  "$build_dir/fuzz/$target" "${options[@]}" "$corpus" >"$log" 2>&1 || status=$?

  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ -z "$runs" ]; then
    # A crash ends the run before the final statistics: take the last status
    # line, if it got as far as one.
    runs=$(sed -n 's/^#\([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)
  fi
  if [ "$status" -eq 0 ]; then
    summary+=("$target: ${runs:-?} executions in $seconds s, no failure")
  else
    failed=1
    crash=$(sed -n 's/.*Test unit written to //p' "$log" | tail -n 1)
    summary+=("$target: FAILED (exit $status) after ${runs:-?} executions; input: ${crash:-see log}")
    echo "---- $target: end of $log" >&2
    tail -n 40 "$log" >&2
  fi
done

printf '%s\n' "${summary[@]}"
exit "$failed"
