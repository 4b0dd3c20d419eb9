#!/usr/bin/env bash
# Cross-builds the plug-in for Linux on 64-bit ARM (aarch64) in build-arm64/:
# the VST3 bundle, the LV2 bundle, the CLAP and nightwell-render, with Debian's cross
# compilers (crossbuild-essential-arm64) against a private sysroot of
# Debian's arm64 packages (scripts/make-arm64-sysroot.sh). The plug-in
# modules carry the C++ runtime inside, since the boards they are played on
# run older ones. With --tests it also builds the test programs and
# Steinberg's validator and clap-info for aarch64 (run them under qemu with
# scripts/run-arm64-tests.sh). Unless told --no-archives it then makes the
# release files in build-arm64/release/:
#   nightwell_VERSION_arm64.deb          the Debian package (VST3 in /usr/lib/vst3,
#                                        LV2 in /usr/lib/lv2, CLAP in /usr/lib/clap,
#                                        nightwell-render)
#   Nightwell-VERSION-linux-arm64.zip    the two bundles and the CLAP, stripped, for
#                                        copying by hand onto a board or pedal
#
# The framework is Debian's JUCE 7.0.5 sources, with this machine's juceaide;
# the CLAP is built with the framework bridge clap-juce-extensions, the
# validator comes from the VST3 SDK 3.7.14 and clap-info from its sources
# (scripts/third-party.sh finds or fetches each).
#
# Usage: scripts/build-arm64.sh [--tests] [--no-archives]
#   NIGHTWELL_ARM64_SYSROOT     a sysroot made earlier (default build-deps/arm64-sysroot)
#   NIGHTWELL_CLAP_JUCE_SOURCE  a clap-juce-extensions source tree
#   NIGHTWELL_VST3_SDK_SOURCE   a VST3 SDK 3.7.14 source tree (with --tests)
#   NIGHTWELL_CLAP_INFO_SOURCE  a clap-info source tree (with --tests)
#   NIGHTWELL_JOBS              parallel build jobs (default 2)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-arm64"
jobs="${NIGHTWELL_JOBS:-2}"
with_tests=OFF
archives=true

while [ $# -gt 0 ]; do
    case "$1" in
        --tests) with_tests=ON; shift ;;
        --no-archives) archives=false; shift ;;
        -h|--help) sed -n '2,27p' "$0"; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

for tool in aarch64-linux-gnu-g++ aarch64-linux-gnu-gcc qemu-aarch64; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "build-arm64: $tool is missing; install the Debian packages crossbuild-essential-arm64 and qemu-user (scripts/install-deps.sh arm64 does)." >&2
        exit 1
    fi
done

# The amd64 package's JUCE configuration: its juceaide runs on this machine.
juce_config="$(dpkg -L juce-modules-source 2>/dev/null | grep '/JUCEConfig.cmake$' | head -n 1 || true)"
[ -n "$juce_config" ] || { echo "build-arm64: Debian's JUCE is missing; install juce-modules-source (scripts/install-deps.sh build does)." >&2; exit 1; }

sysroot="$("$root/scripts/make-arm64-sysroot.sh")"
export NIGHTWELL_ARM64_SYSROOT="$sysroot"

. "$root/scripts/third-party.sh"
clap_bridge="$(third_party_source clapjuce build-arm64)"
arguments=(-DNIGHTWELL_BUILD_TESTS="$with_tests" -DNIGHTWELL_CLAP=ON -DNIGHTWELL_CLAP_JUCE_SOURCE="$clap_bridge")
if [ "$with_tests" = ON ]; then
    sdk="$(third_party_source vst3sdk build-arm64)"
    clap_info="$(third_party_source clapinfo build-arm64)"
    # pluginval stays with the x86-64 builds: under the emulator its JUCE
    # build and its runs would cost more than the leg has.
    arguments+=(-DNIGHTWELL_VST3_SDK_SOURCE="$sdk" -DNIGHTWELL_CLAP_INFO_SOURCE="$clap_info" -DNIGHTWELL_PLUGINVAL_TESTS=OFF)
fi

export CCACHE_BASEDIR="$(dirname "$root")"
# The framework stamps its compile time into one file, which the compiler
# cache would otherwise compile anew in every build; the first stamp serves.
export CCACHE_SLOPPINESS=time_macros
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu.cmake" \
    -DNIGHTWELL_ARM64_SYSROOT="$sysroot" \
    -DJUCE_DIR="$(dirname "$juce_config")" \
    -DNIGHTWELL_STATIC_CXX_RUNTIME=ON \
    "${arguments[@]}" >/dev/null

targets=(Nightwell_VST3 Nightwell_LV2 Nightwell_CLAP nightwell-render)
[ "$with_tests" = ON ] && targets+=(nightwell_arm64_tests)
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

artefacts="$build/plugin/Nightwell_artefacts/Release"
vst3="$(find "$artefacts/VST3" -maxdepth 1 -name '*.vst3' -type d | head -n 1)"
lv2="$artefacts/LV2/Nightwell.lv2"
clap="$artefacts/CLAP/Nightwell.clap"
[ -n "$vst3" ] || { echo "build-arm64: the build produced no VST3 bundle" >&2; exit 1; }
[ -f "$clap" ] || { echo "build-arm64: the build produced no CLAP at $clap" >&2; exit 1; }
echo "aarch64 VST3 bundle: $vst3"
echo "aarch64 LV2 bundle:  $lv2"
echo "aarch64 CLAP:        $clap"
echo "aarch64 renderer:    $build/render/nightwell-render"

[ "$archives" = true ] || exit 0

version="$(sed -n 's/^project(Nightwell VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
product="$(sed -n 's/^inline constexpr const char\* productName = "\([^"]*\)";$/\1/p' "$root/plugin/PluginIdentity.h")"
[ -n "$version" ] && [ -n "$product" ] || { echo "build-arm64: no version or product name" >&2; exit 1; }
release="$build/release"
rm -rf "$release"
mkdir -p "$release/stage"

# The bundles as they are copied onto a device: stripped, whole folders; the
# CLAP beside them, one stripped file.
cp -R "$vst3" "$lv2" "$release/stage/"
cp "$clap" "$release/stage/"
find "$release/stage" \( -name '*.so' -o -name '*.clap' \) -exec aarch64-linux-gnu-strip --strip-unneeded {} +
(cd "$release/stage" && cmake -E tar cf "$release/$product-$version-linux-arm64.zip" --format=zip -- *)
rm -rf "$release/stage"

cmake --build "$build" -j "$jobs" --target nightwell_changelog
(cd "$build" && cpack -G DEB -B "$release/package" >/dev/null)
mv "$release"/package/nightwell_*_arm64.deb "$release/"
rm -rf "$release/package"

echo "Release files:       $release/$product-$version-linux-arm64.zip"
echo "                     $release/nightwell_${version}_arm64.deb"
