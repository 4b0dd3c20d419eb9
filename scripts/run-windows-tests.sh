#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows leg of the test suite. Cross-builds the bundle, the renderer and
# the Windows test programs (scripts/build-windows.sh --tests) and runs them
# under Wine in throwaway prefixes:
#  - the module: entry points, factory and class identifiers, version record,
#    imported DLLs (tests/module);
#  - the data folder and the presets, in a prefix nothing has run in
#    (tests/presets);
#  - the hosted tests against the Windows bundle (tests/hosted);
#  - Steinberg's validator (its self-test and every test) and pluginval on the
#    Windows bundle, both built for Windows from their sources; pluginval on a
#    virtual display (xvfb-run);
#  - the same sound and readable states on both platforms: the Linux build
#    exports, the Windows build compares and exports, the Linux build compares
#    (tests/hosted/CrossPlatformTest.cpp).
#  - the installer: a silent install, the files and the uninstall entry, the
#    validator on the installed bundle, the installed renderer against the
#    Linux one, installs over earlier ones and a silent uninstall
#    (tests/installer).
# Fails, saying what to install, when MinGW-w64, Wine or NSIS is missing.
#
# Usage: scripts/run-windows-tests.sh
#   NIGHTWELL_JOBS   parallel build and test jobs (default 2)
#   NIGHTWELL_WINE   the wine64 loader (default /usr/lib/wine/wine64)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${NIGHTWELL_JOBS:-2}"
start=$(date +%s)

step() { echo "== $* ($(( $(date +%s) - start )) s)"; }

wine="${NIGHTWELL_WINE:-/usr/lib/wine/wine64}"
if [ ! -x "$wine" ]; then
    echo "run-windows-tests: Wine is missing ($wine); install the Debian package wine64 (scripts/install-deps.sh windows does)." >&2
    exit 1
fi
if ! command -v makensis >/dev/null 2>&1; then
    echo "run-windows-tests: makensis is missing; install the Debian package nsis (scripts/install-deps.sh windows does)." >&2
    exit 1
fi
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
    echo "run-windows-tests: MinGW-w64 is missing; install the Debian package g++-mingw-w64-x86-64-posix (scripts/install-deps.sh windows does)." >&2
    exit 1
fi
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v xauth >/dev/null 2>&1; then
    echo "run-windows-tests: xvfb-run is missing; install the Debian packages xvfb and xauth (scripts/install-deps.sh windows does)." >&2
    exit 1
fi
wineserver="$(dirname "$wine")/wineserver"

step "building the Windows bundle, renderer and test programs"
"$root/scripts/build-windows.sh" --tests --no-archives

step "building the Linux programs the Windows build is compared with"
linux_hosted="$("$root/scripts/native-hosted-tests.sh" run-windows-tests)"

work="$(mktemp -d "${TMPDIR:-/tmp}/nightwell-windows.XXXXXX")"
cleanup() {
    WINEPREFIX="$work/prefix" "$wineserver" --kill 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

step "making a Wine prefix"
"$root/scripts/run-under-wine.sh" --make-prefix "$work/pristine"
# Tests that need a prefix nothing has run in get a copy of this one.
cp -a "$work/pristine" "$work/prefix"
export NIGHTWELL_WINE_PRISTINE="$work/pristine" WINEPREFIX="$work/prefix"

step "Linux: exporting sound and saved states"
NIGHTWELL_EXCHANGE_OUT="$work/linux" "$linux_hosted" --gtest_filter='CrossPlatform.*'

step "Windows, under Wine: module, presets, hosted, validator and installer tests"
NIGHTWELL_EXCHANGE_IN="Z:$work/linux" NIGHTWELL_EXCHANGE_OUT="Z:$work/windows" \
    NIGHTWELL_LINUX_RENDER="$root/build/render/nightwell-render" \
    ctest --test-dir "$root/build-windows" --output-on-failure -j "$jobs"

step "Linux: comparing with what the Windows build exported"
NIGHTWELL_EXCHANGE_IN="$work/windows" "$linux_hosted" --gtest_filter='CrossPlatform.*'

step "Windows tests passed"
