#!/usr/bin/env bash
# Cross-builds the plug-in for 64-bit Windows with MinGW-w64 in build-windows/:
# the VST3 bundle and nightwell-render.exe, packed into release archives in
# build-windows/release/. With --tests it also builds the Windows test programs
# (run them under Wine with scripts/run-windows-tests.sh).
#
# JUCE is upstream 7.0.5 with its bundled libraries (Debian's package strips
# them). With --tests the reference validators are built for Windows too, from
# the VST3 SDK 3.7.14 and pluginval. Each source tree is the team's shared copy
# in ../shared/third_party/ when it is there, or one a variable names, or the
# pinned commit fetched from upstream (scripts/third-party.sh says how); a
# source that cannot be had stops the build before it starts, with one line
# naming it.
#
# Usage: scripts/build-windows.sh [--tests] [--no-archives]
#   NIGHTWELL_JUCE_7_SOURCE     a JUCE 7.0.5 source tree to use
#   NIGHTWELL_VST3_SDK_SOURCE   a VST3 SDK 3.7.14 source tree (with --tests)
#   NIGHTWELL_PLUGINVAL_SOURCE  a pluginval source tree (with --tests)
#   NIGHTWELL_*_REPOSITORY      where to fetch from when there is no copy (a
#                               mirror; the commit is checked either way)
#   NIGHTWELL_JOBS              parallel build jobs (default 2)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-windows"
jobs="${NIGHTWELL_JOBS:-2}"
with_tests=OFF
archives=true

while [ $# -gt 0 ]; do
    case "$1" in
        --tests) with_tests=ON; shift ;;
        --no-archives) archives=false; shift ;;
        -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-windres; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "build-windows: $tool is missing; install the Debian package g++-mingw-w64-x86-64-posix (scripts/install-deps.sh windows does)." >&2
        exit 1
    fi
done

. "$root/scripts/third-party.sh"
juce="$(third_party_source juce7 build-windows)"
sources=(-DNIGHTWELL_JUCE_SOURCE="$juce" -DNIGHTWELL_BUILD_TESTS="$with_tests")
if [ "$with_tests" = ON ]; then
    sdk="$(third_party_source vst3sdk build-windows)"
    pluginval="$(third_party_source pluginval build-windows)"
    sources+=(-DNIGHTWELL_VST3_SDK_SOURCE="$sdk" -DNIGHTWELL_PLUGINVAL_SOURCE="$pluginval")
fi

export CCACHE_BASEDIR="$root"
# The framework builds its helper tool (juceaide) for this machine in a CMake
# run of its own; the environment is what reaches that run.
if command -v ccache >/dev/null 2>&1; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
    "${sources[@]}" >/dev/null

targets=(Nightwell_VST3 nightwell-render)
[ "$with_tests" = ON ] && targets+=(nightwell_windows_tests)
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

[ "$archives" = true ] || exit 0

# The bundle archive unpacks into C:\Program Files\Common Files\VST3 as the
# bundle folder itself; the renderer travels in an archive of its own. Both
# ship without the symbols and debug information the static runtimes bring.
bundle="$(find "$build/plugin/Nightwell_artefacts/Release/VST3" -maxdepth 1 -name '*.vst3' -type d | head -n 1)"
[ -n "$bundle" ] || { echo "build-windows: the build produced no VST3 bundle" >&2; exit 1; }
name="$(basename "$bundle" .vst3)"
version="$(sed -n 's/^project(Nightwell VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"

release="$build/release"
stage="$release/stage"
rm -rf "$release"
mkdir -p "$stage/bundle" "$stage/render"
cp -R "$bundle" "$stage/bundle/"
cp "$build/render/nightwell-render.exe" "$stage/render/"
x86_64-w64-mingw32-strip --strip-unneeded "$stage/bundle/$name.vst3/Contents/x86_64-win/$name.vst3" "$stage/render/nightwell-render.exe"
(cd "$stage/bundle" && cmake -E tar cf "$release/$name-windows-x64.zip" --format=zip "$name.vst3")
(cd "$stage/render" && cmake -E tar cf "$release/nightwell-render-$version-windows-x64.zip" --format=zip nightwell-render.exe)
rm -rf "$stage"

echo "Windows bundle:   $bundle"
echo "Release archives: $release/$name-windows-x64.zip (unzip into C:\\Program Files\\Common Files\\VST3)"
echo "                  $release/nightwell-render-$version-windows-x64.zip"
