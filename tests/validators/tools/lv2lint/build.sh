#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds lv2lint from its pinned source tree with meson, in a build folder of
# its own kept between runs, and installs it into that folder: the program,
# the library its wrapper preloads to catch calls that are not real-time safe
# in run(), and the wrapper BUILD/install/bin/lv2lint.
#
# Usage: build.sh SOURCE BUILD [MESON_OPTION]...
#
# The tests of the binary's symbols and libraries (libelf) are built in; the
# tests that go on line and the X11 UI tests are not (the bundle has no UI,
# and the X11 tests do not build against Debian 12's headers). MESON_OPTIONs
# (such as -Dwrap-tests=disabled, an option of the project's patch) are added
# when BUILD is first set up.
set -euo pipefail

[ $# -ge 2 ] || { sed -n '2,13p' "$0" >&2; exit 2; }
source="$(cd "$1" && pwd)"
mkdir -p "$2"
build="$(cd "$2" && pwd)"
shift 2

if [ ! -f "$build/meson/build.ninja" ]; then
    rm -rf "$build/meson"
    meson setup "$build/meson" "$source" --prefix="$build/install" --libdir=lib \
        -Delf-tests=enabled -Donline-tests=disabled -Dx11-tests=disabled "$@" >"$build/setup.log" 2>&1 ||
        { cat "$build/setup.log" >&2; echo "lv2lint: meson setup failed (scripts/install-deps.sh test installs meson, libelf-dev and liblilv-dev)" >&2; exit 1; }
fi
jobs=()
[ -z "${NIGHTWELL_JOBS:-}" ] || jobs=(-j "$NIGHTWELL_JOBS")
ninja -C "$build/meson" "${jobs[@]}" >"$build/build.log" 2>&1 || { cat "$build/build.log" >&2; exit 1; }
meson install -C "$build/meson" --no-rebuild --quiet >"$build/install.log" 2>&1 || { cat "$build/install.log" >&2; exit 1; }
