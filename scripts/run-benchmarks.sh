#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and runs the speed comparison of the processor against a baseline
# made of the framework's own DSP parts. Arguments go to Google Benchmark.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/install-deps.sh" build test
"$root/scripts/configure.sh" "$root/build"

. "$root/scripts/compiler-cache.sh"
cmake --build "$root/build" --target nightwell_benchmarks
# Without arguments, three repetitions: the summary takes the fastest of them,
# which is the least disturbed by other work on the machine.
if [ "$#" -eq 0 ]; then
    set -- --benchmark_repetitions=3
fi

"$root/build/benchmarks/nightwell_benchmarks" "$@"
