#!/usr/bin/env bash
# Makes the Windows zip of the companion and prints its path; `scripts/package.sh
# windows` runs it:
#   build-windows/varnock-cli-<version>-windows-x86_64.zip
# It holds varnock-cli.exe (the `windows` preset's build, static, stripped),
# its manual as plain text, a README for Windows users and the licence texts
# of what is linked into the program: {fmt}, CLI11, zlib, the GCC runtime
# (libstdc++, libgcc) and the MinGW-w64 runtime (its C runtime start-up and
# winpthreads), and of uPlot, which report's pages carry. Text files have Windows line ends. Extra arguments go to CMake.
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

# man-db renders the manual page as text.
varnock_install "${VARNOCK_BUILD_PACKAGES[@]}" "${VARNOCK_WINDOWS_PACKAGES[@]}" man-db

build=$VARNOCK_ROOT/build-windows
varnock_npm  # the npm packages the build embeds (setup.sh)
(cd "$VARNOCK_ROOT" && cmake --preset windows "$@" >/dev/null)
cmake --build "$build" --target varnock-cli varnock_cli_man -j"$(nproc)" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=varnock-cli-$version-windows-x86_64
stage=$build/package/$name
rm -rf "$build/package" "$build/$name.zip"
mkdir -p "$stage/licenses"

exe=$stage/varnock-cli.exe
x86_64-w64-mingw32-strip -o "$exe" "$build/cli/varnock-cli.exe"
# Only DLLs that come with every Windows: nothing of MinGW's beside the program.
for dll in $(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p'); do
  case ${dll,,} in
    kernel32.dll | msvcrt.dll | shell32.dll | user32.dll | advapi32.dll) ;;
    *)
      echo "package-windows.sh: varnock-cli.exe needs $dll" >&2
      exit 1
      ;;
  esac
done

crlf() { sed 's/\r$//; s/$/\r/'; }
sed "s/@VERSION@/$version/g" "$VARNOCK_ROOT/cli/doc/README-windows.txt" | crlf >"$stage/README.txt"
MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$build/cli/doc/varnock-cli.1" 2>/dev/null | col -b | crlf \
  >"$stage/varnock-cli.txt"
if [ ! -s "$stage/varnock-cli.txt" ]; then
  echo "package-windows.sh: the manual page did not render as text" >&2
  exit 1
fi
# Debian's copyright files of the packages the program's parts come from.
while read -r file source; do
  crlf <"$source" >"$stage/licenses/$file"
done <<EOF
fmt.txt /usr/share/doc/libfmt-dev/copyright
CLI11.txt /usr/share/doc/libcli11-dev/copyright
zlib.txt /usr/share/doc/libz-mingw-w64-dev/copyright
gcc-runtime.txt /usr/share/doc/gcc-mingw-w64-base/copyright
mingw-w64-runtime.txt /usr/share/doc/mingw-w64-x86-64-dev/copyright
uPlot.txt $VARNOCK_ROOT/cli/web/node_modules/uplot/LICENSE
EOF

(cd "$build/package" && zip -q -X -r "$build/$name.zip" "$name")
echo "$build/$name.zip"
