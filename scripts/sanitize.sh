#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-sanitize and runs every test under them; any report fails the run.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

varnock_install "${VARNOCK_BUILD_PACKAGES[@]}" "${VARNOCK_TEST_PACKAGES[@]}"
varnock_setup sanitize
(cd "$VARNOCK_ROOT" && ctest --preset sanitize -j"$(nproc)")
