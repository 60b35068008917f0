#!/usr/bin/env bash
# Takes a screenshot of the real window under a virtual X display:
#   scripts/screenshot.sh [OUTPUT.png] [EXTRA_ENV=VALUE...]
# Default output: docs/screenshot.png.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

out=$(realpath -m "${1:-$VARNOCK_ROOT/docs/screenshot.png}")
shift || true
varnock_install "${VARNOCK_BUILD_PACKAGES[@]}" xvfb xauth imagemagick x11-utils
varnock_setup default -DBUILD_TESTING=OFF >/dev/null

xvfb-run -a -s "-screen 0 1024x768x24" env "$@" bash -c '
  "$1" & program=$!
  for _ in $(seq 50); do
    window=$(xwininfo -root -tree 2>/dev/null | awk "/\"Varnock v[0-9.]*\"/ {print \$1; exit}")
    [ -n "$window" ] && break
    sleep 0.1
  done
  sleep 0.5
  import -window "$window" "$2"
  kill "$program"
' _ "$VARNOCK_ROOT/build/app/varnock" "$out"
echo "$out"
