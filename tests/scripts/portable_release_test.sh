#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the release files scripts/build-portable.sh made for one
# architecture, without installing anything: the Debian package passes
# lintian with no error, is for that architecture, depends on the C library
# (at a version no newer than 2.31), FreeType and libgcc_s and on nothing
# else (no image or codec library, no C++ run-time; FreeType no newer than
# 2.4.10), holds the bundles,
# the CLAP and the renderer where Debian's hosts look, and its copyright file
# gives the AGPL-3.0 the binaries carry (the framework's) beside the project's
# GPL-3.0-or-later; the zip holds exactly the two bundle folders and the CLAP
# (on x64 the renderer too), built for that architecture and stripped, and
# the licence texts of the source tree.
#
# Usage: tests/scripts/portable_release_test.sh RELEASE_FOLDER VERSION x64|arm64
set -euo pipefail

fail() { echo "portable release files: $*" >&2; exit 1; }

release="$(realpath "$1")"
version="$2"
arch="$3"
case "$arch" in
    x64) debian_arch=amd64; machine="x86-64"; vst3_arch=x86_64-linux; extra="./nightwell-render " ;;
    arm64) debian_arch=arm64; machine="ARM aarch64"; vst3_arch=aarch64-linux; extra="" ;;
    *) fail "no architecture $arch (x64 or arm64)" ;;
esac
deb="$release/nightwell_${version}_$debian_arch.deb"
zip="$release/Nightwell-$version-linux-$arch.zip"
[ -f "$deb" ] || fail "no package $deb"
[ -f "$zip" ] || fail "no archive $zip"

work="$(mktemp -d "${TMPDIR:-/tmp}/nightwell-portable-release.XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "== lintian on $(basename "$deb")"
lintian --fail-on error "$deb" || fail "lintian reports errors"

echo "== the package's fields"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$debian_arch" ] || fail "Architecture is $(dpkg-deb -f "$deb" Architecture), not $debian_arch"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is $(dpkg-deb -f "$deb" Version)"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
names="$(echo "$depends" | tr ',' '\n' | sed 's/(.*//; s/[[:space:]]//g' | sort | tr '\n' ' ')"
[ "$names" = "libc6 libfreetype6 libgcc-s1 " ] || fail "Depends names $names, not exactly libc6 libfreetype6 libgcc-s1"
[[ "$depends" =~ libc6\ \(\>=\ 2\.([0-9]+)\) ]] || fail "Depends gives libc6 no version: $depends"
[ "${BASH_REMATCH[1]}" -le 31 ] || fail "Depends asks for libc6 2.${BASH_REMATCH[1]}, newer than Debian 11's 2.31"
# FreeType 2.4.10 (2012: FT_Outline_EmboldenXY) at most; the one newer
# function the framework calls (2.8's FT_Set_Default_Properties) has a
# stand-in (plugin/StaticRuntimeShims.cpp).
[[ "$depends" =~ libfreetype6\ \(\>=\ ([0-9.]+)\) ]] || fail "Depends gives libfreetype6 no version: $depends"
dpkg --compare-versions "${BASH_REMATCH[1]}" le 2.4.10 || fail "Depends asks for libfreetype6 ${BASH_REMATCH[1]}, newer than 2.4.10"

echo "== the package's files"
dpkg-deb -x "$deb" "$work/package"
binaries=(usr/bin/nightwell-render usr/lib/lv2/Nightwell.lv2/Nightwell.so
    "usr/lib/vst3/Nightwell_v0-1-1.vst3/Contents/$vst3_arch/Nightwell_v0-1-1.so" usr/lib/clap/Nightwell.clap)
for file in "${binaries[@]}" usr/lib/lv2/Nightwell.lv2/manifest.ttl usr/lib/lv2/Nightwell.lv2/Nightwell.ttl; do
    [ -f "$work/package/$file" ] || fail "the package has no /$file"
done
for binary in "${binaries[@]}"; do
    file -b "$work/package/$binary" | grep -q "$machine" || fail "/$binary is not an $machine binary: $(file -b "$work/package/$binary")"
done

copyright="$work/package/usr/share/doc/nightwell/copyright"
[ -f "$copyright" ] || fail "the package has no /usr/share/doc/nightwell/copyright"
for licence in GPL-3.0-or-later AGPL-3.0-only; do
    grep -qx "License: $licence" "$copyright" || fail "the copyright file has no $licence paragraph"
done
grep -q "JUCE framework 8.0.10" "$copyright" || fail "the copyright file does not name the framework the binaries carry"
grep -q "GNU AFFERO GENERAL PUBLIC LICENSE" "$copyright" || fail "the copyright file lacks the AGPL-3.0's text"

echo "== the archive"
(cd "$work" && mkdir zip && cd zip && cmake -E tar xf "$zip")
listing="$(cd "$work/zip" && find . -type f | LC_ALL=C sort | tr '\n' ' ')"
expected="./Nightwell licences/AGPL-3.0.txt ./Nightwell licences/GPL-3.0.txt ./Nightwell licences/LICENSING.txt ./Nightwell.clap ./Nightwell.lv2/Nightwell.so ./Nightwell.lv2/Nightwell.ttl ./Nightwell.lv2/manifest.ttl ./Nightwell_v0-1-1.vst3/Contents/$vst3_arch/Nightwell_v0-1-1.so $extra"
[ "$listing" = "$expected" ] || fail "the archive holds $listing, not $expected"
sources="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
for text in "AGPL-3.0.txt packaging/licences/AGPL-3.0.txt" "GPL-3.0.txt LICENSE" "LICENSING.txt packaging/licences/LICENSING.txt"; do
    read -r name source <<<"$text"
    cmp -s "$work/zip/Nightwell licences/$name" "$sources/$source" || fail "the archive's $name is not the source tree's $source"
done
for binary in Nightwell.clap Nightwell.lv2/Nightwell.so "Nightwell_v0-1-1.vst3/Contents/$vst3_arch/Nightwell_v0-1-1.so" ${extra:+nightwell-render}; do
    description="$(file -b "$work/zip/$binary")"
    [[ "$description" == *"$machine"* && "$description" == *", stripped"* ]] || fail "$binary: $description"
done

echo "portable release files ($arch): passed"
