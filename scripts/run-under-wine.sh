#!/usr/bin/env bash
# Runs a Windows program under Wine (Debian's wine64) the way the Windows tests
# run: no display, Wine's own diagnostics off, and a Wine prefix that belongs to
# the run. Exits with the program's exit code.
#
# Usage: scripts/run-under-wine.sh [--fresh-prefix] PROGRAM.exe [ARGUMENT]...
#
#   WINEPREFIX               the prefix to run in; without it a new one is made
#                            in a temporary folder and removed afterwards
#   --fresh-prefix           run in a prefix nothing has run in yet: a copy of
#                            NIGHTWELL_WINE_PRISTINE when that names one (a
#                            prefix just made, as scripts/run-windows-tests.sh
#                            does), otherwise a new one; removed afterwards
#   NIGHTWELL_WINE           the wine64 loader (default /usr/lib/wine/wine64)
set -euo pipefail

fresh=false
if [ "${1:-}" = --fresh-prefix ]; then
    fresh=true
    shift
fi
[ $# -ge 1 ] || { echo "usage: $0 [--fresh-prefix] PROGRAM.exe [ARGUMENT]..." >&2; exit 2; }

wine="${NIGHTWELL_WINE:-/usr/lib/wine/wine64}"
if [ ! -x "$wine" ]; then
    echo "run-under-wine: $wine is missing; install the Debian package wine64 (scripts/install-deps.sh does)." >&2
    exit 1
fi
wineserver="$(dirname "$wine")/wineserver"

export WINEDEBUG=-all
# Wine's installers for .NET and the HTML engine would ask to download.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# new_prefix DIR: makes a Wine prefix in DIR (about 20 s).
new_prefix() {
    WINEPREFIX="$1" "$wine" wineboot --init >/dev/null 2>&1
    WINEPREFIX="$1" "$wineserver" --wait
}

throwaway=""
cleanup() {
    if [ -n "$throwaway" ]; then
        WINEPREFIX="$throwaway/prefix" "$wineserver" --kill 2>/dev/null || true
        rm -rf "$throwaway"
    fi
}
trap cleanup EXIT

if [ "$fresh" = true ] || [ -z "${WINEPREFIX:-}" ]; then
    throwaway="$(mktemp -d "${TMPDIR:-/tmp}/nightwell-wine.XXXXXX")"
    if [ "$fresh" = true ] && [ -n "${NIGHTWELL_WINE_PRISTINE:-}" ]; then
        cp -a "$NIGHTWELL_WINE_PRISTINE" "$throwaway/prefix"
    else
        new_prefix "$throwaway/prefix"
    fi
    export WINEPREFIX="$throwaway/prefix"
fi

status=0
"$wine" "$@" || status=$?
exit "$status"
