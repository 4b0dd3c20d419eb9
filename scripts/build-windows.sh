#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds the plug-in for 64-bit Windows with MinGW-w64 in build-windows/:
# the VST3 bundle, the CLAP and nightwell-render.exe, packed into release
# archives and an installer (NSIS, packaging/windows/) in
# build-windows/release/. With --tests it also builds the Windows test
# programs and the installer the tests install, in build-windows/installer/
# (run them under Wine with scripts/run-windows-tests.sh).
#
# JUCE is upstream 8.0.10 with its bundled libraries, made to build with
# Debian's MinGW-w64 by the project's patches (patches/juce8, each hunk's
# reason in its README) and ten newer mingw-w64 headers (Direct2D 1.3, UI
# Automation); the CLAP is built with the framework bridge clap-juce-extensions.
# With --tests the reference validators are built for Windows too, from the
# VST3 SDK 3.7.14 and pluginval. Each source tree is the team's shared copy in
# ../shared/third_party/ when it is there, or one a variable names, or the
# pinned commit fetched from upstream (scripts/third-party.sh says how); a
# source that cannot be had stops the build before it starts, with one line
# naming it.
#
# Usage: scripts/build-windows.sh [--tests] [--no-archives]
#   NIGHTWELL_JUCE8_SOURCE      a JUCE 8.0.10 source tree to use (it is patched
#                               in a copy in build-deps/patched/)
#   NIGHTWELL_MINGW_HEADERS_SOURCE  a folder of the mingw-w64 13.0.0 headers
#   NIGHTWELL_CLAP_JUCE_SOURCE  a clap-juce-extensions source tree to use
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
        -h|--help) sed -n '3,29p' "$0"; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-windres; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "build-windows: $tool is missing; install the Debian package g++-mingw-w64-x86-64-posix (scripts/install-deps.sh windows does)." >&2
        exit 1
    fi
done
if { [ "$with_tests" = ON ] || [ "$archives" = true ]; } && ! command -v makensis >/dev/null 2>&1; then
    echo "build-windows: makensis is missing; install the Debian package nsis (scripts/install-deps.sh windows does)." >&2
    exit 1
fi

. "$root/scripts/third-party.sh"
juce="$(third_party_source juce8 build-windows)"
mingw_headers="$(third_party_source mingwheaders build-windows)"
clap_bridge="$(third_party_source clapjuce build-windows)"
sources=(-DNIGHTWELL_JUCE_SOURCE="$juce" -DNIGHTWELL_MINGW_HEADERS="$mingw_headers/include"
         -DNIGHTWELL_BUILD_TESTS="$with_tests"
         -DNIGHTWELL_CLAP_JUCE_SOURCE="$clap_bridge")
if [ "$with_tests" = ON ]; then
    sdk="$(third_party_source vst3sdk build-windows)"
    pluginval="$(third_party_source pluginval build-windows)"
    sources+=(-DNIGHTWELL_VST3_SDK_SOURCE="$sdk" -DNIGHTWELL_PLUGINVAL_SOURCE="$pluginval")
fi

. "$root/scripts/compiler-cache.sh"
compiler_cache_for_sub_configures

cmake -S "$root" --preset windows "${sources[@]}" >/dev/null

targets=(Nightwell_VST3 Nightwell_CLAP nightwell-render)
[ "$with_tests" = ON ] && targets+=(nightwell_windows_tests)
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

# The release's files ship without the symbols and debug information the
# static runtimes bring. The names come from the identity header, the version
# from the project, as the module's version record takes them.
identity() {
    local value
    value="$(sed -n "s/^inline constexpr const char\* $1 = \"\([^\"]*\)\";$/\1/p" "$root/plugin/PluginIdentity.h")"
    [ -n "$value" ] || { echo "build-windows: no $1 in plugin/PluginIdentity.h" >&2; exit 1; }
    echo "$value"
}
product="$(identity productName)"
name="$(identity pluginName)"
publisher="$(identity companyName)"
version="$(sed -n 's/^project(Nightwell VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
bundle="$build/plugin/Nightwell_artefacts/Release/VST3/$name.vst3"
[ -d "$bundle" ] || { echo "build-windows: the build produced no VST3 bundle at $bundle" >&2; exit 1; }
clap="$build/plugin/Nightwell_artefacts/Release/CLAP/Nightwell.clap"
[ -f "$clap" ] || { echo "build-windows: the build produced no CLAP at $clap" >&2; exit 1; }
# Every shipped binary is on the framework the release is designed for.
python3 "$root/tests/binaries/check_binaries.py" framework --juce 8.0.10 -- \
    "$bundle/Contents/x86_64-win/$name.vst3" "$clap" "$build/render/nightwell-render.exe"

# pe_link_time FILE: the link time a Windows executable or module records in
# its header (the 32-bit field 8 bytes into the header e_lfanew points at).
pe_link_time() {
    local header
    header="$(od -A n -t u4 -j 60 -N 4 "$1" | tr -d ' ')"
    od -A n -t u4 -j $((header + 8)) -N 4 "$1" | tr -d ' '
}

# strip_keeping_link_time FILE...: strips each file in place. strip writes the
# time it runs into the header unless SOURCE_DATE_EPOCH names one; the file's
# own link time keeps the stripped file the same on every run. The file's
# modification time stays too: the installer records it.
strip_keeping_link_time() {
    local file
    for file in "$@"; do
        SOURCE_DATE_EPOCH="$(pe_link_time "$file")" x86_64-w64-mingw32-strip --strip-unneeded --preserve-dates "$file"
    done
}

# licences DIR: the licence texts every Windows download carries, with
# Windows line endings: what is under which licence (LICENSING.txt), the
# project's GPL-3.0 and JUCE 8's AGPL-3.0. Their times are the sources' own.
licences() {
    mkdir -p "$1"
    local text source name
    for text in "packaging/licences/LICENSING.txt LICENSING.txt" "LICENSE GPL-3.0.txt" \
                "packaging/licences/AGPL-3.0.txt AGPL-3.0.txt"; do
        read -r source name <<<"$text"
        sed 's/$/\r/' "$root/$source" >"$1/$name"
        touch -r "$root/$source" "$1/$name"
    done
}

# stage DIR: stripped copies of the bundle (DIR/bundle/NAME.vst3), the CLAP
# (DIR/clap/Nightwell.clap) and the renderer (DIR/render/nightwell-render.exe),
# with the built files' times, and the licence texts (DIR/licences), so that
# the installer of one build is the same on every run.
stage() {
    rm -rf "$1"
    mkdir -p "$1/bundle" "$1/clap" "$1/render"
    licences "$1/licences"
    cp -pR "$bundle" "$1/bundle/"
    cp -p "$clap" "$1/clap/"
    cp -p "$build/render/nightwell-render.exe" "$1/render/"
    strip_keeping_link_time "$1/bundle/$name.vst3/Contents/x86_64-win/$name.vst3" "$1/clap/Nightwell.clap" \
        "$1/render/nightwell-render.exe"
}

# installer STAGE DIR: makes the installer of the staged files in DIR and
# prints its path. The paths become text in the installer script, where "$"
# and quotes would mean something else, so a folder holding them is refused.
installer() {
    local setup="$2/$product-$version-windows-x64-setup.exe"
    case "$1$2" in
        *'$'*|*'"'*|*'`'*) echo "build-windows: the installer cannot be built in a folder whose path holds \$, \" or \`: $1" >&2; exit 1 ;;
    esac
    makensis -V2 -NOCD \
        "-DPRODUCT=$product" "-DPLUGIN_NAME=$name" "-DVERSION=$version" "-DPUBLISHER=$publisher" \
        "-DBUNDLE=$1/bundle/$name.vst3" "-DCLAP=$1/clap/Nightwell.clap" \
        "-DRENDERER=$1/render/nightwell-render.exe" "-DLICENCES=$1/licences" "-DOUTFILE=$setup" \
        "$root/packaging/windows/nightwell.nsi" >&2
    echo "$setup"
}

tested_setup=""
if [ "$with_tests" = ON ]; then
    mkdir -p "$build/installer"
    stage "$build/installer/stage"
    tested_setup="$(installer "$build/installer/stage" "$build/installer")"
    rm -rf "$build/installer/stage"
    echo "Installer under test: $tested_setup"
fi

[ "$archives" = true ] || exit 0

# The bundle archive unpacks into C:\Program Files\Common Files\VST3 as the
# bundle folder itself, the CLAP archive into C:\Program Files\Common Files\CLAP
# as the one module file; the renderer travels in an archive of its own; the
# installer puts all three in place and registers an uninstaller. Each
# archive carries the licence texts in a folder of their own beside what it
# holds (hosts look only at bundles and modules).
release="$build/release"
rm -rf "$release"
mkdir -p "$release"
stage "$release/stage"
for part in bundle clap render; do
    cp -pR "$release/stage/licences" "$release/stage/$part/$product licences"
done
(cd "$release/stage/bundle" && cmake -E tar cf "$release/$name-windows-x64.zip" --format=zip "$name.vst3" "$product licences")
(cd "$release/stage/clap" && cmake -E tar cf "$release/$product-$version-windows-x64-clap.zip" --format=zip Nightwell.clap "$product licences")
(cd "$release/stage/render" && cmake -E tar cf "$release/nightwell-render-$version-windows-x64.zip" --format=zip nightwell-render.exe "$product licences")
if [ -n "$tested_setup" ]; then
    setup="$release/$(basename "$tested_setup")"
    cp "$tested_setup" "$setup"
else
    setup="$(installer "$release/stage" "$release")"
fi
rm -rf "$release/stage"

echo "Windows bundle:   $bundle"
echo "Release archives: $release/$name-windows-x64.zip (unzip into C:\\Program Files\\Common Files\\VST3)"
echo "                  $release/$product-$version-windows-x64-clap.zip (unzip into C:\\Program Files\\Common Files\\CLAP)"
echo "                  $release/nightwell-render-$version-windows-x64.zip"
echo "Installer:        $setup"
