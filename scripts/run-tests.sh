#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite:
# the CTest suite of the Release build (unit, hosted, module, renderer and
# Ardour acceptance tests), then the Windows build's tests under Wine, then the
# AddressSanitizer/UndefinedBehaviorSanitizer build with the state fuzzer, then
# the ThreadSanitizer build.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/install-deps.sh"
"$root/scripts/configure.sh" "$root/build"

export CCACHE_BASEDIR="$root"
cmake --build "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j2

"$root/scripts/run-windows-tests.sh"

"$root/scripts/run-sanitizer-tests.sh"
"$root/scripts/run-thread-sanitizer-tests.sh"
