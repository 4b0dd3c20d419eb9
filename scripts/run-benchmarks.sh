#!/usr/bin/env bash
# Builds and runs the speed comparison of the processor against a baseline
# made of the framework's own DSP parts. Extra arguments go to Google Benchmark.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/install-deps.sh"
"$root/scripts/configure.sh" "$root/build"

export CCACHE_BASEDIR="$root"
cmake --build "$root/build" --target nightwell_benchmarks
"$root/build/benchmarks/nightwell_benchmarks" "$@"
