#!/usr/bin/env bash
# The JUCE 8 leg: the same sources built on upstream JUCE 8.0.10 (VST3 SDK
# 3.7.12) in build-juce8/, the CLAP included, with the project's own code
# compiled with warnings as errors; then the DSP, plug-in, preset, renderer,
# module and hosted tests (the CLAP against the VST3 among them), the
# validators on its bundle, clap-info and clap-validator on its CLAP (the ones
# the JUCE 7 build makes from their sources), the check that no fused multiply-add
# reached its binaries, and the comparison with the JUCE 7 build in build/
# (the default build, configured and built here when missing): the same
# output bit for bit through the renderer and the hosted bundle, and states
# that restore across the two. The build folder is reused, so later runs only
# rebuild what changed.
#
# JUCE 8.0.10 is the team's shared copy in ../shared/third_party/ when it is
# there, or the tree NIGHTWELL_JUCE8_SOURCE names, or the pinned commit fetched
# from upstream or the mirror NIGHTWELL_JUCE_REPOSITORY names
# (scripts/third-party.sh); when none can be had the leg stops before it
# builds anything, with one line saying so.
#
# Usage: scripts/run-juce8-tests.sh
#   NIGHTWELL_JUCE8_SOURCE     a JUCE 8.0.10 source tree
#   NIGHTWELL_CLAP_JUCE_SOURCE a clap-juce-extensions source tree
#   NIGHTWELL_JUCE_REPOSITORY  where to fetch JUCE from when there is no copy
#   NIGHTWELL_JOBS             parallel build and test jobs (default 2)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${NIGHTWELL_JOBS:-2}"
build="$root/build-juce8"
reference="$root/build"
start=$(date +%s)

step() { echo "== $* ($(( $(date +%s) - start )) s)"; }

. "$root/scripts/third-party.sh"
juce="$(third_party_source juce8 run-juce8-tests)"
clap_bridge="$(third_party_source clapjuce run-juce8-tests)"

export CCACHE_BASEDIR="$(dirname "$root")"
# The framework stamps its compile time into one file, which the compiler
# cache would otherwise compile anew in every build; the first stamp serves.
export CCACHE_SLOPPINESS=time_macros
# JUCE builds its juceaide tool while configuring, with a parallelism of its own.
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"

step "the JUCE 7 build to compare with, in $reference"
[ -f "$reference/CMakeCache.txt" ] || "$root/scripts/configure.sh" "$reference"
cmake --build "$reference" -j "$jobs" --target Nightwell_VST3 nightwell-render nightwell_validators
reference_bundle="$(find "$reference/plugin/Nightwell_artefacts" -maxdepth 3 -type d -path '*/VST3/*.vst3' | head -n 1)"
[ -n "$reference_bundle" ] || { echo "the JUCE 7 build in $reference has no VST3 bundle" >&2; exit 1; }

step "configuring $build (JUCE from $juce)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DNIGHTWELL_JUCE_SOURCE="$juce" \
    -DNIGHTWELL_CLAP=ON -DNIGHTWELL_CLAP_JUCE_SOURCE="$clap_bridge" \
    -DNIGHTWELL_WARNINGS_AS_ERRORS=ON \
    -DNIGHTWELL_REFERENCE_RENDER="$reference/render/nightwell-render" \
    -DNIGHTWELL_REFERENCE_BUNDLE="$reference_bundle" \
    -DNIGHTWELL_PREBUILT_VALIDATORS="$reference/validators/bin" >/dev/null

programs=(dsp_tests plugin_tests presets_tests render_tests module_tests hosted_tests vst3_tests)
probes=(Nightwell_LV2 Nightwell_CLAP nightwell_fused_probe nightwell_fused_probe_contracted)
step "building ${programs[*]}"
cmake --build "$build" -j "$jobs" --target "${programs[@]}" "${probes[@]}"

step "running the tests"
labels="$(IFS='|'; echo "${programs[*]//_tests/}")"
ctest --test-dir "$build" -L "^($labels|validators|binaries)\$" --output-on-failure -j "$jobs"

step "JUCE 8 leg passed"
