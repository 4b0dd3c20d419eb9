#!/usr/bin/env bash
# Configures the one build tree both the plug-in and the tests are built in.
# With the tests (the default) it first finds or fetches the sources the
# reference validators are built from (scripts/third-party.sh), and stops
# with one line saying what is missing when it cannot.
#
# Usage: scripts/configure.sh [--no-tests] [BUILD_DIR]   (default build/)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tests=ON
if [ "${1:-}" = --no-tests ]; then
    tests=OFF
    shift
fi
build="${1:-$root/build}"

arguments=(-DNIGHTWELL_BUILD_TESTS="$tests")
if [ "$tests" = ON ]; then
    . "$root/scripts/third-party.sh"
    sdk="$(third_party_source vst3sdk configure)"
    pluginval="$(third_party_source pluginval configure)"
    arguments+=(-DNIGHTWELL_VST3_SDK_SOURCE="$sdk" -DNIGHTWELL_PLUGINVAL_SOURCE="$pluginval")
fi

export CCACHE_BASEDIR="$(dirname "$root")"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${arguments[@]}" >/dev/null
