#!/usr/bin/env bash
# Sets up everything on a Debian machine, builds Varnock and starts it.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

varnock_install "${VARNOCK_BUILD_PACKAGES[@]}"
varnock_setup default -DBUILD_TESTING=OFF

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "varnock: no display to open the window on; to run it under a virtual display: xvfb-run -a $0" >&2
  exit 1
fi
exec "$VARNOCK_ROOT/build/app/varnock"
