# SPDX-License-Identifier: GPL-3.0-or-later
# The compiler-cache settings every build leg shares. Sourced by the scripts:
#
#   . "$root/scripts/compiler-cache.sh"
#
# The compiler cache rewrites paths below the repository's parent folder
# relative to each build folder, so a clone at another path, with ../shared
# beside it, reuses what an earlier clone compiled, the shared upstream
# sources included.
compiler_cache_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_BASEDIR="$(dirname "$compiler_cache_root")"
unset compiler_cache_root
# The framework stamps its compile time into one file, which the compiler
# cache would otherwise compile anew in every build; the first stamp serves.
export CCACHE_SLOPPINESS=time_macros

# The framework builds its helper tool (juceaide) for this machine in a CMake
# run of its own, which sees neither our cache variables nor our toolchain
# file; the environment is what reaches that run.
compiler_cache_for_sub_configures() {
    if command -v ccache >/dev/null 2>&1; then
        export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
    fi
}

# The line tables of a build with debug information name the folder a file
# was compiled in; the compiler cache would otherwise hash that folder and
# miss for every clone at another path.
compiler_cache_ignoring_build_folder() {
    export CCACHE_NOHASHDIR=true
}
