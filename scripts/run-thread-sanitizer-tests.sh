#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The unit, concurrency and hosted tests (the VST3, LV2 and CLAP plug-ins in
# the tests' hosts) built with ThreadSanitizer in build-tsan/ and run through
# ctest; any data race report fails the run. The build folder is reused, so
# later runs only rebuild what changed.
#
# Usage: scripts/run-thread-sanitizer-tests.sh
#   NIGHTWELL_JOBS   parallel build and test jobs (default 2)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${NIGHTWELL_JOBS:-2}"
build="$root/build-tsan"
start=$(date +%s)

. "$root/scripts/compiler-cache.sh"
compiler_cache_ignoring_build_folder
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

. "$root/scripts/third-party.sh"
clap_bridge="$(third_party_source clapjuce run-thread-sanitizer-tests)"

step() { echo "== $* ($(( $(date +%s) - start )) s)"; }

programs=(dsp_tests plugin_tests presets_tests hosted_tests lv2_tests)

step "configuring $build (ThreadSanitizer)"
cmake -S "$root" --preset tsan -DNIGHTWELL_CLAP_JUCE_SOURCE="$clap_bridge" >/dev/null

step "building ${programs[*]}"
cmake --build "$build" -j "$jobs" --target "${programs[@]}"

step "running the tests"
labels="$(IFS='|'; echo "${programs[*]//_tests/}")"
ctest --test-dir "$build" -L "^($labels)\$" --output-on-failure -j "$jobs"

step "done"
