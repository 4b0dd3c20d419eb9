#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds (or reuses) everything a release ships and gathers it into release/:
#   Nightwell-VERSION-windows-x64-setup.exe   the Windows installer
#   Nightwell_v0-1-1-windows-x64.zip           the Windows VST3 bundle
#   Nightwell-VERSION-windows-x64-clap.zip     the Windows CLAP
#   nightwell-render-VERSION-windows-x64.zip   the Windows renderer
#   nightwell_VERSION_amd64.deb                the Debian package (portable x86-64 build)
#   nightwell_VERSION_arm64.deb                the Debian package for 64-bit ARM (portable)
#   Nightwell-VERSION-linux-x64.zip            the x86-64 LV2 and VST3 bundles, CLAP and
#                                              renderer, for systems other than Debian's
#   Nightwell-VERSION-linux-arm64.zip          the aarch64 LV2 and VST3 bundles and CLAP
#   nightwell-VERSION-source.tar.gz            the sources of the commit (git archive)
#   RELEASE-NOTES.md                           the newest release in CHANGELOG.md
#   SHA256SUMS                                 the checksums of all of the above
# It refuses to run on a work tree with changes that are not committed (the
# artefacts would not match the source archive) unless told --allow-dirty.
#
# Usage: scripts/make-release.sh [--allow-dirty]
#   NIGHTWELL_JOBS   parallel build jobs (default 2)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
allow_dirty=false
while [ $# -gt 0 ]; do
    case "$1" in
        --allow-dirty) allow_dirty=true; shift ;;
        -h|--help) sed -n '3,20p' "$0"; exit 0 ;;
        *) echo "make-release: unknown option: $1" >&2; exit 2 ;;
    esac
done

cd "$root"
if [ "$allow_dirty" = false ] && [ -n "$(git status --porcelain --untracked-files=normal)" ]; then
    echo "make-release: the work tree has changes that are not committed; commit them, or pass --allow-dirty" >&2
    git status --short >&2
    exit 1
fi

version="$(sed -n 's/^project(Nightwell VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
commit="$(git rev-parse HEAD)"
release="$root/release"

"$root/scripts/install-deps.sh" build windows arm64 packaging

echo "== the portable x86-64 build, its Debian package and its zip"
"$root/scripts/build-portable.sh" x64

echo "== the Windows build, its archives and its installer"
"$root/scripts/build-windows.sh"

echo "== the portable aarch64 build, its Debian package and the archive of its bundles"
"$root/scripts/build-portable.sh" arm64

echo "== gathering into $release"
rm -rf "$release"
mkdir -p "$release"
cp "$root"/build-windows/release/*.zip "$root"/build-windows/release/*-setup.exe "$release/"
cp "$root"/build-x64/release/*.deb "$root"/build-x64/release/*.zip "$release/"
cp "$root"/build-arm64/release/*.deb "$root"/build-arm64/release/*.zip "$release/"
git archive --format=tar.gz --prefix="nightwell-$version/" -o "$release/nightwell-$version-source.tar.gz" "$commit"
"$root/scripts/release-notes.sh" "$root/CHANGELOG.md" >"$release/RELEASE-NOTES.md"
(cd "$release" && sha256sum -- * >SHA256SUMS)

echo "Release $version of commit $commit in $release:"
(cd "$release" && for file in *; do printf '  %10d  %s\n' "$(stat -c %s "$file")" "$file"; done)
