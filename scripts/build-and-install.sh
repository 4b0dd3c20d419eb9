#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the plug-in in Release and installs it where Linux hosts and users
# look: the VST3 bundle in ~/.vst3, the LV2 bundle in ~/.lv2, Nightwell.clap in
# ~/.clap and nightwell-render in ~/.local/bin. With --prefix DIR they go to
# DIR/lib/vst3, DIR/lib/lv2, DIR/lib/clap and DIR/bin instead (for example
# --prefix /usr/local, which hosts also search). Then renders the demo (a synthesised input through the plug-in
# at its default settings) into build/demo.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
prefix=""

while [ $# -gt 0 ]; do
    case "$1" in
        --prefix) [ $# -ge 2 ] || { echo "--prefix needs a folder" >&2; exit 2; }; prefix="$2"; shift 2 ;;
        --prefix=*) prefix="${1#--prefix=}"; shift ;;
        -h|--help) echo "usage: $0 [--prefix DIR]"; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

if [ -n "$prefix" ]; then
    vst3_folder="$prefix/lib/vst3"
    lv2_folder="$prefix/lib/lv2"
    clap_folder="$prefix/lib/clap"
    bin_folder="$prefix/bin"
else
    vst3_folder="$HOME/.vst3"
    lv2_folder="$HOME/.lv2"
    clap_folder="$HOME/.clap"
    bin_folder="$HOME/.local/bin"
fi

"$root/scripts/install-deps.sh" build
# A tree the test suite configured keeps its tests; a new one is made without.
[ -f "$root/build/CMakeCache.txt" ] || "$root/scripts/configure.sh" --no-tests "$root/build"

. "$root/scripts/compiler-cache.sh"
cmake --build "$root/build" --target Nightwell_VST3 Nightwell_LV2 Nightwell_CLAP nightwell-render nightwell-demo

artefacts="$root/build/plugin/Nightwell_artefacts/Release"
vst3="$(find "$artefacts/VST3" -maxdepth 1 -name '*.vst3' -type d | head -n 1)"
lv2="$(find "$artefacts/LV2" -maxdepth 1 -name '*.lv2' -type d | head -n 1)"
[ -n "$vst3" ] || { echo "the build produced no VST3 bundle" >&2; exit 1; }
[ -n "$lv2" ] || { echo "the build produced no LV2 bundle" >&2; exit 1; }
clap="$artefacts/CLAP/Nightwell.clap"
[ -f "$clap" ] || { echo "the build produced no $clap" >&2; exit 1; }

# A bundle replaces the one installed before it as a whole, so no file of an
# older build stays inside it.
install_bundle() {
    local bundle="$1" folder="$2"
    local target="$folder/$(basename "$bundle")"
    mkdir -p "$folder"
    rm -rf "$target"
    cp -R "$bundle" "$target"
    echo "Installed $(basename "$bundle") to $target"
}

install_bundle "$vst3" "$vst3_folder"
install_bundle "$lv2" "$lv2_folder"

mkdir -p "$clap_folder"
install -m 644 "$clap" "$clap_folder/Nightwell.clap"
echo "Installed Nightwell.clap to $clap_folder/Nightwell.clap"

mkdir -p "$bin_folder"
install -m 755 "$root/build/render/nightwell-render" "$bin_folder/nightwell-render"
echo "Installed nightwell-render to $bin_folder/nightwell-render"
case ":$PATH:" in
    *":$bin_folder:"*) ;;
    *) echo "Note: $bin_folder is not on your PATH; add it to run nightwell-render by name." ;;
esac

demo="$root/build/demo"
echo "Rendering the demo into $demo"
"$root/build/render/nightwell-demo" "$demo"
