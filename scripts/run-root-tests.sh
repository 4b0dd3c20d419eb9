#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the portable build of one architecture in a Debian 11 root of its own
# (tests/roots): the root is made first (scripts/make-debian11-root.sh, cached
# in build-deps/), so that without the network and without a root made
# earlier this stops at once with one line; then the portable build (made by
# scripts/build-portable.sh when its folder is missing) gets the root's tests
# and the reference renderer, this machine's Release build's nightwell-render
# (build/, built here), and runs them: CTest's label roots. The x86-64 LV2 is
# then checked by lv2lint as shipped.
#   x64    in a chroot (as an ordinary user inside a user namespace)
#   arm64  under qemu-aarch64 with the root as its library prefix
#
# Usage: scripts/run-root-tests.sh x64|arm64
#   NIGHTWELL_JOBS   parallel build and test jobs (default 2)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${NIGHTWELL_JOBS:-2}"
fail() { echo "run-root-tests: $*" >&2; exit 1; }

case "${1:-}" in
    x64) debian_arch=amd64 ;;
    arm64) debian_arch=arm64 ;;
    *) fail "usage: scripts/run-root-tests.sh x64|arm64" ;;
esac
arch="$1"
build="$root/build-$arch"

debian11_root="$("$root/scripts/make-debian11-root.sh" "$debian_arch")"

. "$root/scripts/compiler-cache.sh"
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"

[ -f "$root/build/CMakeCache.txt" ] || "$root/scripts/configure.sh" "$root/build"
cmake --build "$root/build" --target nightwell-render
reference="$root/build/render/nightwell-render"

[ -f "$build/CMakeCache.txt" ] || "$root/scripts/build-portable.sh" "$arch" --no-archives
cmake -B "$build" -DNIGHTWELL_DEBIAN11_ROOT="$debian11_root" -DNIGHTWELL_ROOT_REFERENCE_RENDER="$reference" >/dev/null
cmake --build "$build" --target nightwell_root_tests
ctest --test-dir "$build" -L '^roots$' --output-on-failure -j "$jobs"

# The LV2 the release ships, checked by lv2lint (built from its pinned source,
# with the project's patch) with no exception for the image libraries. This
# lv2lint leaves out the tests that run each call in a child process: they
# wait forever for a child in which the framework's timer thread still runs
# (patches/lv2lint/README.md); the Release build's LV2 gets them.
if [ "$arch" = x64 ]; then
    . "$root/scripts/third-party.sh"
    lv2lint_source="$(third_party_source lv2lint run-root-tests)"
    lv2lint="$root/build/validators/lv2lint-without-children"
    NIGHTWELL_JOBS="$jobs" bash "$root/tests/validators/tools/lv2lint/build.sh" "$lv2lint_source" "$lv2lint" -Dwrap-tests=disabled
    uri="$(sed -n 's/^set(uri "\(.*\)")$/\1/p' "$root/plugin/lv2/CMakeLists.txt")"
    [ -n "$uri" ] || fail "no LV2 URI in plugin/lv2/CMakeLists.txt"
    python3 "$root/tests/validators/run_validator.py" lv2lint-shipped "$lv2lint/install/bin/lv2lint" \
        "$build/plugin/Nightwell_artefacts/Release/LV2/Nightwell.lv2" "$uri"
fi
