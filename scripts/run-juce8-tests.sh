#!/usr/bin/env bash
# The JUCE 8 leg: the same sources built on upstream JUCE 8.0.10 (VST3 SDK
# 3.7.12) in build-juce8/, with the project's own code compiled with warnings
# as errors; then the DSP, plug-in, preset, renderer, module and hosted tests,
# the validators on its bundle, and the comparison with the JUCE 7
# build in build/ (the default build, configured and built here when missing):
# the same output bit for bit through the renderer and the hosted bundle, and
# states that restore across the two. The build folder is reused, so later
# runs only rebuild what changed.
#
# Usage: scripts/run-juce8-tests.sh
#   NIGHTWELL_JUCE8_SOURCE  the JUCE 8.0.10 source tree
#                           (default: ../shared/third_party/JUCE-8.0.10 beside the repository)
#   NIGHTWELL_JOBS          parallel build and test jobs (default 2)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
juce="${NIGHTWELL_JUCE8_SOURCE:-$root/../shared/third_party/JUCE-8.0.10}"
jobs="${NIGHTWELL_JOBS:-2}"
build="$root/build-juce8"
reference="$root/build"
start=$(date +%s)

step() { echo "== $* ($(( $(date +%s) - start )) s)"; }

if [ ! -f "$juce/CMakeLists.txt" ] || [ ! -d "$juce/modules/juce_audio_plugin_client" ]; then
    echo "No JUCE source tree at $juce: the JUCE 8 leg needs upstream JUCE 8.0.10" \
         "(set NIGHTWELL_JUCE8_SOURCE to name one)." >&2
    exit 1
fi
juce="$(cd "$juce" && pwd)"

export CCACHE_BASEDIR="$root"
# JUCE builds its juceaide tool while configuring, with a parallelism of its own.
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"

step "the JUCE 7 build to compare with, in $reference"
[ -f "$reference/CMakeCache.txt" ] || "$root/scripts/configure.sh" "$reference"
cmake --build "$reference" -j "$jobs" --target Nightwell_VST3 nightwell-render
reference_bundle="$(find "$reference/plugin/Nightwell_artefacts" -maxdepth 3 -type d -path '*/VST3/*.vst3' | head -n 1)"
[ -n "$reference_bundle" ] || { echo "the JUCE 7 build in $reference has no VST3 bundle" >&2; exit 1; }

step "configuring $build (JUCE from $juce)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DNIGHTWELL_JUCE_SOURCE="$juce" \
    -DNIGHTWELL_WARNINGS_AS_ERRORS=ON \
    -DNIGHTWELL_REFERENCE_RENDER="$reference/render/nightwell-render" \
    -DNIGHTWELL_REFERENCE_BUNDLE="$reference_bundle" >/dev/null

programs=(dsp_tests plugin_tests presets_tests render_tests module_tests hosted_tests)
step "building ${programs[*]}"
cmake --build "$build" -j "$jobs" --target "${programs[@]}"

step "running the tests"
labels="$(IFS='|'; echo "${programs[*]//_tests/}")"
ctest --test-dir "$build" -L "^($labels|validators)\$" --output-on-failure -j "$jobs"

step "JUCE 8 leg passed"
