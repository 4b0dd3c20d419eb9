#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds, in the default build tree (build/, configured here when missing),
# what the cross-built legs compare themselves with: the Linux x86-64 test
# host and renderer. Prints the test host's path.
#
# Usage: scripts/native-hosted-tests.sh WHO   (WHO names the caller in errors)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
who="${1:-native-hosted-tests}"

. "$root/scripts/compiler-cache.sh"
[ -f "$root/build/CMakeCache.txt" ] || "$root/scripts/configure.sh" "$root/build" >&2
cmake --build "$root/build" -j "${NIGHTWELL_JOBS:-2}" --target hosted_tests nightwell-render >&2
hosted="$(find "$root/build/tests" -path '*hosted_tests_artefacts*' -name hosted_tests -type f | head -n 1)"
[ -n "$hosted" ] || { echo "$who: no x86-64 hosted_tests in $root/build" >&2; exit 1; }
echo "$hosted"
