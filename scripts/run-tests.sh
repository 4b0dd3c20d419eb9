#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/install-deps.sh"
"$root/scripts/configure.sh" "$root/build"

export CCACHE_BASEDIR="$root"
cmake --build "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j2
