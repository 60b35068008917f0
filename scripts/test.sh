#!/usr/bin/env bash
# Sets up everything on a Debian machine, builds Varnock with its tests and
# runs the whole suite. The window tests run headless.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

varnock_install "${VARNOCK_BUILD_PACKAGES[@]}" libgtest-dev desktop-file-utils appstream
varnock_setup "$VARNOCK_ROOT/build" -DBUILD_TESTING=ON -DVARNOCK_WARNINGS_AS_ERRORS=ON
ctest --test-dir "$VARNOCK_ROOT/build" --output-on-failure -j"$(nproc)"
