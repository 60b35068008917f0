# Shared by the scripts: installs the Debian packages the build needs when
# they are missing, then configures and builds with one of CMakePresets.json's
# presets. Safe to run again: present packages are left alone and the build is
# incremental.
#
#   varnock_setup PRESET [CMAKE_ARGS...]

set -euo pipefail

VARNOCK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

varnock_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs each named Debian package that is not installed yet.
varnock_install() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing ${missing[*]}"
    varnock_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    varnock_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# The build: a C++20 compiler, CMake and Qt 6 Widgets. Tahoma comes from fonts-wine.
# The companion takes its option parser from CLI11, its number output from
# {fmt}, its man page from scdoc, its reading of gzip-compressed logs from zlib
# and of BLF's compressed containers from libdeflate (zlib where it is missing).
VARNOCK_BUILD_PACKAGES=(g++ make cmake qt6-base-dev fonts-wine libcli11-dev libfmt-dev scdoc
                        zlib1g-dev libdeflate-dev)
# The tests: GoogleTest, Qt's platform API for the accessibility tests, and
# the validators of the desktop entry and the AppStream metainfo; Python's
# json and csv modules and jq read the companion's output in its tests;
# clang-format checks the sources' format; python-can writes the logs and
# canmatrix reads the J1939 DBC that the companion's results are checked
# against; Chromium opens varnock-cli report's pages headless (driven by
# puppeteer-core, which cli/web/package.json pins).
VARNOCK_TEST_PACKAGES=(libgtest-dev qt6-base-private-dev desktop-file-utils appstream python3 jq
                       clang-format python3-can python3-canmatrix chromium)
# The Windows build and its tests (scripts/windows.sh, scripts/package.sh
# windows): Debian's MinGW-w64 cross compiler of the posix thread model, zlib
# built with it, GoogleTest's sources, Wine to run the programs and zip to pack them.
VARNOCK_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine wine64 zip)

# The npm packages of cli/web/package.json, as its package-lock.json pins
# them: uPlot, which the build embeds in varnock-cli report's pages, and
# puppeteer-core, which the report's browser test drives Chromium with (it
# downloads no browser). Node.js and npm come from Debian where the machine
# has none; `npm ci` runs again only when the lock file changed.
varnock_npm() {
  if ! command -v npm >/dev/null 2>&1; then
    varnock_install nodejs npm
  fi
  local web=$VARNOCK_ROOT/cli/web
  if ! cmp -s "$web/package-lock.json" "$web/node_modules/.varnock-lock.json"; then
    (cd "$web" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error &&
      cp package-lock.json node_modules/.varnock-lock.json)
  fi
}

varnock_setup() {
  local preset=$1
  shift
  varnock_npm
  (cd "$VARNOCK_ROOT" && cmake --preset "$preset" "$@" >/dev/null &&
    cmake --build --preset "$preset" -j"$(nproc)")
}
