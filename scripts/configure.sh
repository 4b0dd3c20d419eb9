#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures the one build tree both the plug-in and the tests are built in.
# It first finds or fetches the framework bridge the CLAP is built with and,
# with the tests (the default), the sources the reference validators are
# built from (scripts/third-party.sh), and stops with one line saying what is
# missing when it cannot.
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

. "$root/scripts/third-party.sh"
clap_bridge="$(third_party_source clapjuce configure)"
arguments=(-DNIGHTWELL_BUILD_TESTS="$tests" -DNIGHTWELL_CLAP_JUCE_SOURCE="$clap_bridge")
if [ "$tests" = ON ]; then
    sdk="$(third_party_source vst3sdk configure)"
    pluginval="$(third_party_source pluginval configure)"
    clap_info="$(third_party_source clapinfo configure)"
    clap_validator="$(third_party_source clapvalidator configure)"
    clap_crates="$(third_party_source clapcrates configure)"
    lv2lint="$(third_party_source lv2lint configure)"
    arguments+=(-DNIGHTWELL_VST3_SDK_SOURCE="$sdk" -DNIGHTWELL_PLUGINVAL_SOURCE="$pluginval"
                -DNIGHTWELL_CLAP_INFO_SOURCE="$clap_info" -DNIGHTWELL_CLAP_VALIDATOR_SOURCE="$clap_validator"
                -DNIGHTWELL_CLAP_VALIDATOR_CRATES="$clap_crates" -DNIGHTWELL_LV2LINT_SOURCE="$lv2lint")
fi

. "$root/scripts/compiler-cache.sh"
cmake -S "$root" --preset release -B "$build" "${arguments[@]}" >/dev/null
