#!/usr/bin/env bash
# Builds the plug-in in Release and installs the VST3 bundle where hosts look
# for it (~/.vst3 unless --prefix DIR names another folder), then renders the
# demo (a synthesised input through the plug-in at its default settings) into
# build/demo.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
prefix="${HOME}/.vst3"

while [ $# -gt 0 ]; do
    case "$1" in
        --prefix) prefix="$2"; shift 2 ;;
        --prefix=*) prefix="${1#--prefix=}"; shift ;;
        -h|--help) echo "usage: $0 [--prefix DIR]"; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

"$root/scripts/install-deps.sh"
"$root/scripts/configure.sh" "$root/build"

export CCACHE_BASEDIR="$root"
cmake --build "$root/build" --target Nightwell_VST3 nightwell-demo

bundle="$(find "$root/build/plugin/Nightwell_artefacts/Release/VST3" -maxdepth 1 -name '*.vst3' -type d | head -n 1)"
[ -n "$bundle" ] || { echo "the build produced no VST3 bundle" >&2; exit 1; }

mkdir -p "$prefix"
target="$prefix/$(basename "$bundle")"
rm -rf "$target"
cp -R "$bundle" "$target"
echo "Installed $(basename "$bundle") to $target"

demo="$root/build/demo"
echo "Rendering the demo into $demo"
"$root/build/render/nightwell-demo" "$demo"
