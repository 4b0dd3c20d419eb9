#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a Windows program under Wine (Debian's wine64) the way the Windows tests
# run: no display, Wine's own diagnostics off, and a Wine prefix that belongs to
# the run and leads nowhere outside itself. Exits with the program's exit code.
#
# Usage: scripts/run-under-wine.sh [--keep-display] [--fresh-prefix] PROGRAM.exe [ARGUMENT]...
#        scripts/run-under-wine.sh --make-prefix DIR
#
#   WINEPREFIX               the prefix to run in; without it a new one is made
#                            in a temporary folder and removed afterwards
#   --fresh-prefix           run in a prefix nothing has run in yet: a copy of
#                            NIGHTWELL_WINE_PRISTINE when that names one (a
#                            prefix just made with --make-prefix, as
#                            scripts/run-windows-tests.sh does), otherwise a new
#                            one; removed afterwards
#   --keep-display           leave DISPLAY as it is, for a GUI program run on a
#                            virtual display (xvfb-run); otherwise there is none
#   --make-prefix DIR        only make a prefix in DIR (about 20 s); it reports
#                            Windows 10
#   NIGHTWELL_WINE           the wine64 loader (default /usr/lib/wine/wine64)
#
# Wine links a new prefix's Documents, Desktop, Music and the like to the home
# folder, and puts menu entries there; a program that writes to its Documents
# would write into the real home. So Wine runs with a home folder of its own
# in a temporary folder, and a new prefix gets real folders of its own in place
# of those links.
set -euo pipefail

wine="${NIGHTWELL_WINE:-/usr/lib/wine/wine64}"
if [ ! -x "$wine" ]; then
    echo "run-under-wine: $wine is missing; install the Debian package wine64 (scripts/install-deps.sh windows does)." >&2
    exit 1
fi
wineserver="$(dirname "$wine")/wineserver"

export WINEDEBUG=-all
# No menu entries, and no installers for .NET or the HTML engine (they would
# ask to download).
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
if [ "${1:-}" = --keep-display ]; then
    shift
else
    unset DISPLAY
fi
unset WAYLAND_DISPLAY XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME

scratch="$(mktemp -d "${TMPDIR:-/tmp}/nightwell-wine.XXXXXX")"
made_prefix=""
cleanup() {
    if [ -n "$made_prefix" ]; then
        WINEPREFIX="$made_prefix" "$wineserver" --kill 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
export HOME="$scratch/home"
mkdir -p "$HOME"

# new_prefix DIR: makes a prefix in DIR whose user folders are its own and
# which reports Windows 10, the oldest the release supports (this Wine's
# prefixes report Windows 7 otherwise).
new_prefix() {
    WINEPREFIX="$1" "$wine" wineboot --init >/dev/null 2>&1
    WINEPREFIX="$1" "$wine" winecfg /v win10 >/dev/null 2>&1
    WINEPREFIX="$1" "$wineserver" --wait
    find "$1/drive_c/users" -mindepth 2 -maxdepth 2 -type l -print0 |
        while IFS= read -r -d '' link; do
            rm "$link"
            mkdir "$link"
        done
}

if [ "${1:-}" = --make-prefix ]; then
    [ $# -eq 2 ] || { echo "usage: $0 --make-prefix DIR" >&2; exit 2; }
    new_prefix "$2"
    exit 0
fi

fresh=false
if [ "${1:-}" = --fresh-prefix ]; then
    fresh=true
    shift
fi
[ $# -ge 1 ] || { echo "usage: $0 [--fresh-prefix] PROGRAM.exe [ARGUMENT]..." >&2; exit 2; }

if [ "$fresh" = true ] || [ -z "${WINEPREFIX:-}" ]; then
    made_prefix="$scratch/prefix"
    if [ "$fresh" = true ] && [ -n "${NIGHTWELL_WINE_PRISTINE:-}" ]; then
        cp -a "$NIGHTWELL_WINE_PRISTINE" "$made_prefix"
    else
        new_prefix "$made_prefix"
    fi
    export WINEPREFIX="$made_prefix"
fi

status=0
"$wine" "$@" || status=$?
exit "$status"
