#!/usr/bin/env bash
# Compares what two builds of varnock-cli write, byte for byte: standard
# output, standard error and exit status of every subcommand that reads logs
# (log as text, JSON and CSV, with --strict and with filters; summary,
# messages, dtcs and nodes in their three styles) on every input given, and
# with COMPARE_DBC=FILE also log, messages and signals with that DBC. For a
# change that must not change what a user sees (a refactor, a speed-up).
#
#   [COMPARE_DBC=FILE] bench/cli/compare.sh OLD_CLI NEW_CLI INPUT...
# Exits 1 and names the first differences when any output differs.
set -uo pipefail
old=$1 new=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=(
  "log" "log --json" "log --csv" "log --strict" "log --strict --json"
  "log --pgn 61444 --sa 0 --csv" "log --da 0x21 --json" "log --sa 0xF9"
  "summary" "summary --json" "summary --csv" "summary --strict --pgn 65265"
  "messages" "messages --json" "messages --csv --sa 0" "dtcs" "dtcs --json" "dtcs --csv"
  "nodes" "nodes --json" "nodes --csv"
)
if [ -n "${COMPARE_DBC:-}" ]; then
  dbc=$(realpath "$COMPARE_DBC")
  runs+=("log --dbc $dbc" "messages --json --dbc $dbc" "signals --dbc $dbc"
         "signals --json --dbc $dbc" "signals --csv --threads 2 --dbc $dbc")
fi
compared=0 differ=0
for input in "$@"; do
  for args in "${runs[@]}"; do
    for side in old new; do
      # shellcheck disable=SC2086 # the arguments split on purpose
      (cd "$(dirname "$input")" && "${!side}" $args "$(basename "$input")" \
        >"$work/$side.out" 2>"$work/$side.err"; echo "$?" >"$work/$side.status")
    done
    compared=$((compared + 1))
    for part in out err status; do
      if ! cmp -s "$work/old.$part" "$work/new.$part"; then
        differ=$((differ + 1))
        echo "differs: varnock-cli $args $input ($part)"
        diff "$work/old.$part" "$work/new.$part" | head -n 6
      fi
    done
  done
done
echo "$compared runs on $# inputs compared, $differ outputs differ"
[ "$differ" -eq 0 ]
