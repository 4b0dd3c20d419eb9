#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The portable x86-64 leg of the test suite: what the release ships for
# x86-64 Linux, on JUCE 8.0.10 (VST3 SDK 3.7.12), built with its test
# programs in build-x64/ (scripts/build-portable.sh x64 --tests, the project's
# own code with warnings as errors) and tested on this machine, then in a
# Debian 11 root:
#  - the DSP, plug-in, preset, renderer, guide-picture, module, hosted and
#    LV2 tests (the CLAP against the VST3 among them);
#  - the validators the Release build makes from their sources (Steinberg's,
#    pluginval, clap-info, clap-validator) on its bundle and CLAP, and the
#    binaries' needs: only the C library up to 2.31, libgcc_s and FreeType,
#    no fused multiply-add;
#  - the comparison with the Release build in build/ (JUCE 7.0.5, Debian's
#    package; configured and built here when missing): the same output bit
#    for bit through the renderer and the hosted bundle, and states that
#    restore across the two both ways (tests/hosted/ReferenceBuildTest.cpp);
#  - the binaries in a Debian 11 root holding only the C library and
#    FreeType, against the Release renderer, and lv2lint on the shipped LV2
#    (scripts/run-root-tests.sh x64).
#
# Usage: scripts/run-portable-tests.sh
#   NIGHTWELL_JOBS   parallel build and test jobs (default 2)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${NIGHTWELL_JOBS:-2}"
reference="$root/build"
start=$(date +%s)

step() { echo "== $* ($(( $(date +%s) - start )) s)"; }

# Made first, so that offline and without one made earlier the leg stops here.
step "the Debian 11 amd64 root the binaries run in"
"$root/scripts/make-debian11-root.sh" amd64 >/dev/null

. "$root/scripts/compiler-cache.sh"
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"

step "the Release build to compare with and its validators, in $reference"
[ -f "$reference/CMakeCache.txt" ] || "$root/scripts/configure.sh" "$reference"
cmake --build "$reference" -j "$jobs" --target Nightwell_VST3 nightwell-render nightwell_validators

step "building the portable x86-64 binaries and test programs (JUCE 8)"
NIGHTWELL_JOBS="$jobs" "$root/scripts/build-portable.sh" x64 --tests --no-archives

step "the portable x86-64 build's tests, on this machine"
ctest --test-dir "$root/build-x64" -L '^(dsp|plugin|presets|render|docs|module|hosted|vst3|lv2|validators|binaries)$' \
    --output-on-failure -j "$jobs"

step "the portable x86-64 binaries in the Debian 11 root"
NIGHTWELL_JOBS="$jobs" "$root/scripts/run-root-tests.sh" x64

step "portable x86-64 leg passed"
