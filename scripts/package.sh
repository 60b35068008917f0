#!/usr/bin/env bash
# Builds the Debian package of Varnock in build-package/ and prints its path:
#   scripts/package.sh
#   sudo apt install ./build-package/varnock_<version>_<arch>.deb
# dpkg-shlibdeps (dpkg-dev) works out the library dependencies; CPack uses
# `file` to find the binaries to pass it.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

build_dir="$VARNOCK_ROOT/build-package"
varnock_install "${VARNOCK_BUILD_PACKAGES[@]}" dpkg-dev file

cmake -S "$VARNOCK_ROOT" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
rm -f "$build_dir"/varnock_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)

deb=$(find "$build_dir" -maxdepth 1 -name 'varnock_*.deb' -print -quit)
if [ -z "$deb" ]; then
  echo "package.sh: cpack made no varnock_*.deb in $build_dir" >&2
  exit 1
fi
echo "$deb"
