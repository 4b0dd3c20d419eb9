#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds everything and runs the whole test suite,
# leg by leg:
#  1. the Release build (the development build, on Debian's JUCE 7.0.5) and
#     its CTest suite (unit, module, hosted, LV2 and renderer tests, the
#     reference validators built from their sources, the Ardour acceptance
#     tests);
#  2. the portable x86-64 build (what the release ships, on JUCE 8.0.10): its
#     test suite and the validators on this machine, compared with the
#     Release build bit for bit and state for state, then in a Debian 11 root
#     holding only the C library and FreeType (scripts/run-portable-tests.sh);
#  3. the Windows build's tests under Wine (JUCE 8.0.10), compared with the
#     Release build;
#  4. the aarch64 build's tests under qemu (JUCE 8.0.10), compared with the
#     Release build;
#  5. the AddressSanitizer/UndefinedBehaviorSanitizer build's tests and the
#     fuzzers;
#  6. the ThreadSanitizer build's tests.
# A failing leg does not keep the later ones from running; the run fails when
# any leg failed, and ends with each leg's result and duration.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/compiler-cache.sh"

"$root/scripts/install-deps.sh" all

# Every plug-in instance the tests make searches the system's usual places for
# its data folder and creates one where it can; the legs run where that can
# only be a temporary home folder (see the script).
if [ -z "${NIGHTWELL_IN_PRIVATE_LOCATIONS:-}" ]; then
    NIGHTWELL_IN_PRIVATE_LOCATIONS=1 exec "$root/scripts/with-private-locations.sh" "$0" "$@"
fi

results=()
failed=false

# leg NAME COMMAND...: runs one leg and records how it ended.
leg() {
    local name="$1" start status=0
    shift
    start=$(date +%s)
    echo "==== $name"
    "$@" || status=$?
    local seconds=$(( $(date +%s) - start ))
    if [ "$status" -eq 0 ]; then
        results+=("passed  $(printf '%5d' "$seconds") s  $name")
    else
        results+=("FAILED  $(printf '%5d' "$seconds") s  $name (exit $status)")
        failed=true
    fi
}

release() {
    "$root/scripts/configure.sh" "$root/build"
    cmake --build "$root/build"
    ctest --test-dir "$root/build" --output-on-failure -j2
}

leg "Release build and tests" release
leg "Portable x86-64 build (JUCE 8): tests, then in a Debian 11 root" "$root/scripts/run-portable-tests.sh"
leg "Windows build, tests under Wine" "$root/scripts/run-windows-tests.sh"
leg "ARM64 build, tests under qemu" "$root/scripts/run-arm64-tests.sh"
leg "AddressSanitizer/UndefinedBehaviorSanitizer tests and fuzzers" "$root/scripts/run-sanitizer-tests.sh"
leg "ThreadSanitizer tests" "$root/scripts/run-thread-sanitizer-tests.sh"

echo "==== Summary"
printf '%s\n' "${results[@]}"
[ "$failed" = false ]
