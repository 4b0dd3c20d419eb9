#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages a command needs, by group, and nothing more:
#
#   build      building the plug-in, the renderer and the demo
#              (scripts/build-and-install.sh needs only this group)
#   test       the Linux test suite: test frameworks, the sanitizer compiler,
#              the formatter the format check uses, the hosts the bundles are
#              tested in, the tools the validators are built with, dpkg-dev
#              and lintian for the changelog test
#   windows    the Windows leg: the MinGW-w64 cross compiler, Wine, the
#              installer compiler and a virtual display for the GUI validator
#   arm64      the ARM64 leg: Debian's aarch64 cross compilers and qemu-user
#              (the Debian 11 libraries of both architectures come from scripts/make-sysroot.sh)
#   packaging  building and checking the Debian package
#   all        every group (what scripts/run-tests.sh installs)
#
# Usage: scripts/install-deps.sh [--list] GROUP...
#   --list   print the packages of the groups, one a line, and install nothing
#
# Skips apt entirely when every package of the groups is already installed.
set -euo pipefail

# The two checkers built from source for the tests: lv2lint with meson and
# libelf, clap-validator with Debian's newer Rust compiler (rustc-web and
# cargo-web: Debian's rustc 1.63 is too old for it) on the crates Debian
# packages, which cargo takes from /usr/share/cargo/registry offline.
group_checkers=(
    meson libelf-dev
    rustc-web cargo-web
    librust-anyhow-dev librust-chrono-dev librust-clap-dev librust-colored-dev
    librust-crossbeam-dev librust-darling-dev librust-either-dev librust-libloading-dev
    librust-log-dev librust-parking-lot-dev librust-proc-macro2-dev librust-quote-dev
    librust-rand-dev librust-rand-pcg-dev librust-rayon-dev librust-regex-dev
    librust-serde-dev librust-serde-derive-dev librust-serde-json-dev librust-simplelog-dev
    librust-strum-dev librust-strum-macros-dev librust-syn-dev librust-tempfile-dev
    librust-textwrap-dev librust-walkdir-dev
)
group_build=(
    build-essential cmake ninja-build pkg-config ccache git patch
    juce-modules-source libfontconfig-dev lv2-dev
    fonts-dejavu-core
)
group_test=(
    libgtest-dev googletest libbenchmark-dev
    clang libclang-rt-14-dev
    clang-format-14
    python3 ardour liblilv-dev lilv-utils sordi
    ladspa-sdk
    dpkg-dev lintian
    "${group_checkers[@]}"
)
group_windows=(
    g++-mingw-w64-x86-64-posix wine64 nsis
    xvfb xauth
)
group_arm64=(
    crossbuild-essential-arm64 qemu-user
)
group_packaging=(
    dpkg-dev lintian file
)

usage() { sed -n '3,20p' "$0"; }

list_only=false
packages=()
add_group() {
    case "$1" in
        build) packages+=("${group_build[@]}") ;;
        test) packages+=("${group_test[@]}") ;;
        windows) packages+=("${group_windows[@]}") ;;
        arm64) packages+=("${group_arm64[@]}") ;;
        packaging) packages+=("${group_packaging[@]}") ;;
        all) packages+=("${group_build[@]}" "${group_test[@]}" "${group_windows[@]}" "${group_arm64[@]}" "${group_packaging[@]}") ;;
        *) echo "install-deps: unknown group '$1' (build, test, windows, arm64, packaging, all)" >&2; exit 2 ;;
    esac
}

[ $# -gt 0 ] || { usage >&2; exit 2; }
for argument in "$@"; do
    case "$argument" in
        --list) list_only=true ;;
        -h|--help) usage; exit 0 ;;
        *) add_group "$argument" ;;
    esac
done

if [ "$list_only" = true ]; then
    printf '%s\n' "${packages[@]}" | awk '!seen[$0]++'
    exit 0
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++')

echo "Installing: ${missing[*]}" >&2

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "Missing packages (${missing[*]}) and no way to install them: run as root or install sudo." >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
