#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The ARM64 leg of the test suite. Cross-builds the bundles, the renderer, the
# test programs and Steinberg's validator for aarch64, portably, as the
# release ships them (scripts/build-portable.sh arm64 --tests: GCC 12 against
# a Debian 11 arm64 sysroot, every program carrying the C++ run-time), and
# runs them under qemu-aarch64 in that sysroot:
#  - the DSP, plug-in, preset, renderer, guide-picture, module, hosted and
#    LV2 tests (the LV2 ones in lilv built for arm64), and the validator on the
#    aarch64 bundle; a test that starts one of the build's programs starts it
#    through the emulator, and a test that needs what the emulator cannot do
#    says so and is skipped;
#  - the modules' needs: no C library symbol newer than the boards carry, no
#    C++ run-time of the machine's, no shared library beyond a short list, no
#    fused multiply-add anywhere in the modules or the DSP;
#  - the same sound on both architectures: the x86-64 build exports its
#    renderer's and its hosted bundle's output and its saved states, the
#    aarch64 build compares sample for sample and exports in turn, the x86-64
#    build reads the states saved on aarch64 (tests/hosted/CrossPlatformTest.cpp);
#  - the release files: the arm64 Debian package (lintian, its fields and
#    files) and the archive of the bundles (tests/scripts/portable_release_test.sh);
#  - the binaries in a Debian 11 arm64 root of their own, holding no more than
#    the C library and FreeType: the VST3, LV2 and CLAP process sound there
#    and the renderer writes there what the x86-64 renderer writes here
#    (scripts/run-root-tests.sh arm64, tests/roots).
# The x86-64 programs come from build/ (configured and built here when missing).
# The acceptance tests in Ardour and pluginval stay with the x86-64 build.
#
# Usage: scripts/run-arm64-tests.sh
#   NIGHTWELL_JOBS   parallel build and test jobs (default 2)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${NIGHTWELL_JOBS:-2}"
start=$(date +%s)

step() { echo "== $* ($(( $(date +%s) - start )) s)"; }

# Made first, so that offline and without one made earlier the leg stops here.
step "the Debian 11 arm64 root the binaries run in"
"$root/scripts/make-debian11-root.sh" arm64 >/dev/null

step "building the aarch64 bundles, renderer, test programs and validator"
"$root/scripts/build-portable.sh" arm64 --tests

step "building the x86-64 programs the aarch64 build is compared with"
native_hosted="$("$root/scripts/native-hosted-tests.sh" run-arm64-tests)"

work="$(mktemp -d "${TMPDIR:-/tmp}/nightwell-arm64.XXXXXX")"
trap 'rm -rf "$work"' EXIT

step "x86-64: exporting sound and saved states"
NIGHTWELL_EXCHANGE_OUT="$work/x86_64" "$native_hosted" --gtest_filter='CrossPlatform.*'

step "aarch64, under qemu: the test programs, the validator and the modules' needs"
NIGHTWELL_EXCHANGE_IN="$work/x86_64" NIGHTWELL_EXCHANGE_OUT="$work/aarch64" \
    ctest --test-dir "$root/build-arm64" -L '^(dsp|plugin|presets|render|docs|module|hosted|vst3|lv2|validators|binaries)$' \
        --output-on-failure -j "$jobs"

step "aarch64, under qemu: the binaries in the Debian 11 arm64 root"
"$root/scripts/run-root-tests.sh" arm64

step "the aarch64 release files: the Debian package and the archive of the bundles"
version="$(sed -n 's/^project(Nightwell VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
bash "$root/tests/scripts/portable_release_test.sh" "$root/build-arm64/release" "$version" arm64

step "x86-64: comparing with what the aarch64 build exported"
NIGHTWELL_EXCHANGE_IN="$work/aarch64" "$native_hosted" --gtest_filter='CrossPlatform.*'

step "ARM64 tests passed"
