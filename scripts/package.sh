#!/usr/bin/env bash
# Builds Varnock's Debian packages and prints their paths, one a line:
#   scripts/package.sh
#   sudo apt install ./build-package/varnock_<version>_<arch>.deb          the window
#   sudo apt install ./build-package/varnock-cli_<version>_<arch>.deb      the companion
# Extra arguments go to CMake: `scripts/package.sh -DVARNOCK_BUILD_WINDOW=OFF`
# builds the companion's package alone, without Qt.
#   scripts/package.sh windows
#   build-windows/varnock-cli-<version>-windows-x86_64.zip                  the companion for Windows
# (scripts/package-windows.sh: the zip of varnock-cli.exe, its manual, a README and the licences).
# VARNOCK_PACKAGE_DIR names the build directory (default build-package/).
# dpkg-shlibdeps (dpkg-dev) works out the library dependencies; CPack uses
# `file` to find the binaries to pass it.
if [ "${1:-}" = windows ]; then
  shift
  exec "$(dirname "${BASH_SOURCE[0]}")/package-windows.sh" "$@"
fi
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

build_dir=${VARNOCK_PACKAGE_DIR:-$VARNOCK_ROOT/build-package}
varnock_install "${VARNOCK_BUILD_PACKAGES[@]}" dpkg-dev file

varnock_npm  # the npm packages the build embeds (setup.sh)
(cd "$VARNOCK_ROOT" && cmake --preset package -B "$build_dir" "$@" >/dev/null)
cmake --build "$build_dir" -j"$(nproc)"
rm -f "$build_dir"/varnock_*.deb "$build_dir"/varnock-cli_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)

packages=(varnock-cli)
if grep -qiE '^VARNOCK_BUILD_WINDOW:BOOL=(ON|TRUE|YES|Y|1)$' "$build_dir/CMakeCache.txt"; then
  packages=(varnock varnock-cli)
fi
for package in "${packages[@]}"; do
  deb=$(find "$build_dir" -maxdepth 1 -name "${package}_*.deb" -print -quit)
  if [ -z "$deb" ]; then
    echo "package.sh: cpack made no ${package}_*.deb in $build_dir" >&2
    exit 1
  fi
  echo "$deb"
done
