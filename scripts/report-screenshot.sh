#!/usr/bin/env bash
# Takes a screenshot of a real varnock-cli report page in headless Chromium:
#   scripts/report-screenshot.sh [OUTPUT.png]
# Default output: docs/report.png: the page of tests/cli/data/truck.log with
# tests/cli/data/truck-scaled.dbc, scrolled to its signals, whose first chart
# is zoomed to a few seconds by a drag as a person would zoom it.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

out=$(realpath -m "${1:-$VARNOCK_ROOT/docs/report.png}")
varnock_install "${VARNOCK_BUILD_PACKAGES[@]}" chromium
varnock_setup default -DBUILD_TESTING=OFF >/dev/null

page=$(mktemp --suffix=.html)
trap 'rm -f "$page"' EXIT
data=$VARNOCK_ROOT/tests/cli/data
(cd "$data" && "$VARNOCK_ROOT/build/cli/varnock-cli" report truck.log --dbc truck-scaled.dbc -o "$page")
node "$VARNOCK_ROOT/scripts/report-screenshot.js" "$page" "$out"
echo "$out"
