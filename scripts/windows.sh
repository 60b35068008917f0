#!/usr/bin/env bash
# Cross-builds varnock-cli.exe and its GoogleTest suites for 64-bit Windows
# with Debian's MinGW-w64 (the `windows` preset, build-windows/) and runs them
# under Wine: the core's, the J1939 library's and the companion's unit tests,
# then the companion's end-to-end tests against varnock-cli.exe.
# scripts/test.sh runs it after the plain suite.
#
# Wine keeps its prefix in build-windows/wine (made on the first run, about
# 8 s) and one wine server running for the whole suite, so that each start of
# the program costs a few hundredths of a second rather than seconds.
#
#   VARNOCK_WINDOWS_BUILD_ONLY=1   build, do not run the tests
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

varnock_install "${VARNOCK_BUILD_PACKAGES[@]}" "${VARNOCK_TEST_PACKAGES[@]}" \
  "${VARNOCK_WINDOWS_PACKAGES[@]}"
varnock_setup windows
[ "${VARNOCK_WINDOWS_BUILD_ONLY:-0}" = 1 ] && exit 0

build=$VARNOCK_ROOT/build-windows
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
status=0

# Static programs: they need no DLL but those of Windows itself.
for exe in "$build/cli/varnock-cli.exe" "$build"/tests/{core,j1939,cli}_tests.exe; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' |
    grep -viE '^(kernel32|msvcrt|shell32|user32|advapi32)\.dll$' || true)
  if [ -n "$dlls" ]; then
    echo "windows.sh: $exe needs" $dlls >&2
    status=1
  fi
done

# Wine's own prefix in the build, no debug chatter, no offer to install Mono
# or Gecko, and a UTF-8 locale, in which Wine hands the file names and
# arguments it is given to Windows programs as they are.
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=C.UTF-8 LC_ALL=C.UTF-8

# The server and the services Wine starts with it are given no descriptor of
# this script's: a pipe they held open would never end for its reader.
wineserver -p </dev/null >/dev/null 2>&1 || true  # (one may run already)
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Making the Wine prefix $WINEPREFIX"
fi
wine cmd /c exit </dev/null >/dev/null 2>&1

for suite in core_tests j1939_tests cli_tests; do
  echo "== $suite.exe under Wine"
  wine "$build/tests/$suite.exe" --gtest_brief=1 </dev/null || status=1
done
echo "== varnock-cli.exe end to end under Wine"
python3 "$VARNOCK_ROOT/tests/cli/EndToEndTest.py" "$build/cli/varnock-cli.exe" "$version" || status=1
echo "== varnock-cli.exe on MF4 files under Wine"
python3 "$VARNOCK_ROOT/tests/cli/Mf4Test.py" "$build/cli/varnock-cli.exe" "$VARNOCK_ROOT/tests/cli/data" ||
  status=1

# report's pages: the Windows build writes the bytes the Linux build (of the
# plain suite, scripts/test.sh) writes, for the same command line and zone.
linux=$VARNOCK_ROOT/build/cli/varnock-cli
if [ -x "$linux" ]; then
  echo "== report's pages under Wine against the Linux build's"
  data=tests/cli/data
  for args in "$data/truck.log" "--dbc $data/truck-scaled.dbc $data/truck.log" \
    "$data/truck-2bus-bam.MF4"; do
    # shellcheck disable=SC2086 # $args is words
    if (cd "$VARNOCK_ROOT" && TZ=UTC "$linux" report $args -o build-windows/page.html &&
      mv build-windows/page.html build-windows/page-linux.html &&
      TZ=UTC wine build-windows/cli/varnock-cli.exe report $args -o build-windows/page.html \
        </dev/null) && cmp "$build/page-linux.html" "$build/page.html"; then
      echo "report $args: the same page"
    else
      echo "windows.sh: report $args: the pages differ" >&2
      status=1
    fi
  done
else
  echo "windows.sh: no Linux build at $linux to compare report's pages with" >&2
  status=1
fi
exit $status
