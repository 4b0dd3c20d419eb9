#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds nightwell-guide-pictures and redraws the pictures of docs/guide.md
# into docs/pictures: every picture the program draws replaces the committed
# one, and a committed picture it no longer draws is removed. Prints which
# pictures changed. The docs tests (ctest -L docs) fail while a committed
# picture differs from what the program draws.
#
# Usage: scripts/make-guide-pictures.sh [--build DIR]   (default: build/;
# configured without tests when it does not exist yet)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"

while [ $# -gt 0 ]; do
    case "$1" in
        --build) [ $# -ge 2 ] || { echo "--build needs a folder" >&2; exit 2; }; build="$2"; shift 2 ;;
        --build=*) build="${1#--build=}"; shift ;;
        -h|--help) echo "usage: $0 [--build DIR]"; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

. "$root/scripts/compiler-cache.sh"
[ -f "$build/CMakeCache.txt" ] || "$root/scripts/configure.sh" --no-tests "$build"
cmake --build "$build" --target nightwell-guide-pictures

drawn="$(mktemp -d "${TMPDIR:-/tmp}/nightwell-guide-pictures.XXXXXX")"
trap 'rm -rf "$drawn"' EXIT
"$build/docs/pictures-src/nightwell-guide-pictures" "$drawn" >/dev/null

pictures="$root/docs/pictures"
mkdir -p "$pictures"

for old in "$pictures"/*.png; do
    [ -e "$old" ] || continue
    if [ ! -e "$drawn/$(basename "$old")" ]; then
        rm "$old"
        echo "removed   docs/pictures/$(basename "$old")"
    fi
done

for new in "$drawn"/*.png; do
    name="$(basename "$new")"
    if [ ! -e "$pictures/$name" ]; then
        echo "added     docs/pictures/$name ($(stat -c %s "$new") bytes)"
    elif ! cmp -s "$new" "$pictures/$name"; then
        echo "changed   docs/pictures/$name ($(stat -c %s "$new") bytes)"
    else
        echo "unchanged docs/pictures/$name"
    fi
    cp "$new" "$pictures/$name"
done
