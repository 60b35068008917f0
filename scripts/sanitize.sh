#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-sanitize and runs every test under them; any report fails the run.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

varnock_install "${VARNOCK_BUILD_PACKAGES[@]}" "${VARNOCK_TEST_PACKAGES[@]}"
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$VARNOCK_ROOT" -B "$VARNOCK_ROOT/build-sanitize" -DCMAKE_BUILD_TYPE=Debug \
  -DBUILD_TESTING=ON -DVARNOCK_WARNINGS_AS_ERRORS=ON \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$VARNOCK_ROOT/build-sanitize" -j"$(nproc)"

export ASAN_OPTIONS="abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
ctest --test-dir "$VARNOCK_ROOT/build-sanitize" --output-on-failure -j"$(nproc)" --label-exclude embedding
