#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The portable Linux build of one architecture, the one the release ships:
# the VST3 bundle, the LV2 bundle, the CLAP and nightwell-render, built with
# this machine's GCC 12 (for arm64 Debian's cross compiler,
# crossbuild-essential-arm64) against a private Debian 11 (bullseye) sysroot
# (scripts/make-sysroot.sh). Each binary needs only the C library (2.31 or
# newer), libgcc_s and FreeType, so it loads on Ubuntu 20.04 and later,
# Debian 11 and later, Fedora, Arch, Raspberry Pi OS and the like; the C++
# run-time is linked in and hidden, the framework's image, zlib and codec code
# is compiled in from its own sources.
#   x64    in build-x64/   (preset portable-x64); with
#          --tests also the test programs, which run on this machine and use
#          the validators of the Release build in build/ and compare with its
#          renderer and bundle (the JUCE 7 build; scripts/run-portable-tests.sh
#          builds it first and runs them)
#   arm64  in build-arm64/ (preset portable-arm64); with
#          --tests also the test programs and Steinberg's validator and
#          clap-info for aarch64 (run them under qemu with
#          scripts/run-arm64-tests.sh)
# Unless told --no-archives it then makes the release files in BUILD/release/:
#   nightwell_VERSION_ARCH.deb          the Debian package (VST3 in /usr/lib/vst3,
#                                       LV2 in /usr/lib/lv2, CLAP in /usr/lib/clap,
#                                       nightwell-render), ARCH amd64 or arm64
#   Nightwell-VERSION-linux-ARCH.zip    the two bundles and the CLAP, stripped, for
#                                       copying by hand (x64: with nightwell-render,
#                                       which systems without the package get no
#                                       other way), and the licence texts
#
# The framework is upstream JUCE 8.0.10 with its bundled libraries (with the
# project's patches, patches/juce8, which change nothing on Linux), its
# juceaide built for this machine; the CLAP is
# built with the framework bridge clap-juce-extensions, the validator comes
# from the VST3 SDK 3.7.14 and clap-info from its sources (scripts/third-party.sh
# finds or fetches each).
#
# Usage: scripts/build-portable.sh x64|arm64 [--tests] [--no-archives]
#   NIGHTWELL_SYSROOT_AMD64, NIGHTWELL_SYSROOT_ARM64
#                               sysroots made earlier (default build-deps/bullseye-ARCH)
#   NIGHTWELL_JUCE8_SOURCE      a JUCE 8.0.10 source tree
#   NIGHTWELL_CLAP_JUCE_SOURCE  a clap-juce-extensions source tree
#   NIGHTWELL_VST3_SDK_SOURCE   a VST3 SDK 3.7.14 source tree (with --tests)
#   NIGHTWELL_CLAP_INFO_SOURCE  a clap-info source tree (with --tests)
#   NIGHTWELL_JOBS              parallel build jobs (default 2)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${NIGHTWELL_JOBS:-2}"
with_tests=OFF
archives=true

fail() { echo "build-portable: $*" >&2; exit 1; }

arch="${1:-}"
case "$arch" in
    x64) debian_arch=amd64; triple=x86_64-linux-gnu
         vst3_arch=x86_64-linux; tools=(gcc g++) ;;
    arm64) debian_arch=arm64; triple=aarch64-linux-gnu
           vst3_arch=aarch64-linux; tools=(aarch64-linux-gnu-g++ aarch64-linux-gnu-gcc qemu-aarch64) ;;
    -h|--help) sed -n '3,44p' "$0"; exit 0 ;;
    *) fail "usage: scripts/build-portable.sh x64|arm64 [--tests] [--no-archives]" ;;
esac
shift
build="$root/build-$arch"

while [ $# -gt 0 ]; do
    case "$1" in
        --tests) with_tests=ON; shift ;;
        --no-archives) archives=false; shift ;;
        *) fail "unknown option: $1" ;;
    esac
done

for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null 2>&1 ||
        fail "$tool is missing; install the Debian packages crossbuild-essential-arm64 and qemu-user (scripts/install-deps.sh arm64 does)"
done

sysroot="$("$root/scripts/make-sysroot.sh" "$debian_arch")"

. "$root/scripts/third-party.sh"
juce="$(third_party_source juce8 "build-$arch")"
clap_bridge="$(third_party_source clapjuce "build-$arch")"
arguments=(-DNIGHTWELL_JUCE_SOURCE="$juce" -DNIGHTWELL_BUILD_TESTS="$with_tests"
           -DNIGHTWELL_CLAP_JUCE_SOURCE="$clap_bridge")
if [ "$with_tests" = ON ] && [ "$arch" = x64 ]; then
    # The project's own code with warnings as errors, as in the Release
    # build; the validators and the build to compare with are the Release
    # build's.
    reference="$root/build"
    reference_bundle="$(find "$reference/plugin/Nightwell_artefacts" -maxdepth 3 -type d -path '*/VST3/*.vst3' 2>/dev/null | head -n 1)"
    [ -x "$reference/render/nightwell-render" ] && [ -n "$reference_bundle" ] && [ -d "$reference/validators/bin" ] ||
        fail "the x86-64 test programs compare with the Release build's renderer, bundle and validators in $reference: build them first (scripts/run-portable-tests.sh does)"
    arguments+=(-DNIGHTWELL_WARNINGS_AS_ERRORS=ON
                -DNIGHTWELL_REFERENCE_RENDER="$reference/render/nightwell-render"
                -DNIGHTWELL_REFERENCE_BUNDLE="$reference_bundle"
                -DNIGHTWELL_PREBUILT_VALIDATORS="$reference/validators/bin")
elif [ "$with_tests" = ON ]; then
    sdk="$(third_party_source vst3sdk "build-$arch")"
    clap_info="$(third_party_source clapinfo "build-$arch")"
    # pluginval stays with the x86-64 builds (the preset leaves it out):
    # under the emulator its JUCE build and its runs would cost more than
    # the leg has.
    arguments+=(-DNIGHTWELL_VST3_SDK_SOURCE="$sdk" -DNIGHTWELL_CLAP_INFO_SOURCE="$clap_info")
fi

. "$root/scripts/compiler-cache.sh"
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"
compiler_cache_for_sub_configures

cmake -S "$root" --preset "portable-$arch" -DNIGHTWELL_SYSROOT="$sysroot" "${arguments[@]}" >/dev/null

targets=(Nightwell_VST3 Nightwell_LV2 Nightwell_CLAP nightwell-render)
[ "$with_tests" = ON ] && targets+=(nightwell_portable_tests)
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

artefacts="$build/plugin/Nightwell_artefacts/Release"
vst3="$(find "$artefacts/VST3" -maxdepth 1 -name '*.vst3' -type d | head -n 1)"
lv2="$artefacts/LV2/Nightwell.lv2"
clap="$artefacts/CLAP/Nightwell.clap"
[ -n "$vst3" ] || fail "the build produced no VST3 bundle"
[ -f "$clap" ] || fail "the build produced no CLAP at $clap"
echo "$arch VST3 bundle: $vst3"
echo "$arch LV2 bundle:  $lv2"
echo "$arch CLAP:        $clap"
echo "$arch renderer:    $build/render/nightwell-render"

# What every shipped binary needs: the C library up to its floor, libgcc_s
# and FreeType, nothing else (tests/binaries/check_binaries.py says why).
python3 "$root/tests/binaries/check_binaries.py" portable --readelf readelf --arch "$debian_arch" -- \
    "$vst3/Contents/$vst3_arch/"*.so "$lv2/Nightwell.so" "$clap" "$build/render/nightwell-render"
# Every shipped binary is on the framework the release is designed for.
python3 "$root/tests/binaries/check_binaries.py" framework --juce 8.0.10 -- \
    "$vst3/Contents/$vst3_arch/"*.so "$lv2/Nightwell.so" "$clap" "$build/render/nightwell-render"

[ "$archives" = true ] || exit 0

version="$(sed -n 's/^project(Nightwell VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
product="$(sed -n 's/^inline constexpr const char\* productName = "\([^"]*\)";$/\1/p' "$root/plugin/PluginIdentity.h")"
[ -n "$version" ] && [ -n "$product" ] || fail "no version or product name"
release="$build/release"
rm -rf "$release"
mkdir -p "$release/stage"

# The bundles as they are copied onto a machine or device: stripped, whole
# folders; the CLAP beside them, one stripped file (on x86-64 the renderer
# too).
cp -R "$vst3" "$lv2" "$release/stage/"
cp "$clap" "$release/stage/"
[ "$arch" = arm64 ] || cp "$build/render/nightwell-render" "$release/stage/"
# The licence texts, in a folder of their own beside the bundles.
mkdir -p "$release/stage/$product licences"
cp "$root/packaging/licences/LICENSING.txt" "$root/packaging/licences/AGPL-3.0.txt" "$release/stage/$product licences/"
cp "$root/LICENSE" "$release/stage/$product licences/GPL-3.0.txt"
strip="strip"
[ "$arch" = x64 ] || strip="$triple-strip"
find "$release/stage" \( -name '*.so' -o -name '*.clap' -o -name nightwell-render \) -exec "$strip" --strip-unneeded {} +
(cd "$release/stage" && cmake -E tar cf "$release/$product-$version-linux-$arch.zip" --format=zip -- *)
rm -rf "$release/stage"

cmake --build "$build" -j "$jobs" --target nightwell_changelog
(cd "$build" && cpack -G DEB -B "$release/package" >/dev/null)
mv "$release"/package/nightwell_*_"$debian_arch".deb "$release/"
rm -rf "$release/package"

echo "Release files:       $release/$product-$version-linux-$arch.zip"
echo "                     $release/nightwell_${version}_$debian_arch.deb"
