#!/usr/bin/env bash
# Checks the aarch64 release files scripts/build-arm64.sh made, without
# installing anything: the Debian package passes lintian with no error, is for
# arm64, depends on the arm64 libraries its binaries need (and on no C++
# run-time for the modules' sake), and holds the bundles, the CLAP and the
# renderer where Debian's hosts look; the zip holds exactly the two bundle
# folders and the CLAP, the modules built for aarch64 and stripped.
#
# Usage: tests/scripts/arm64_release_test.sh RELEASE_FOLDER VERSION
set -euo pipefail

fail() { echo "arm64 release files: $*" >&2; exit 1; }

release="$(realpath "$1")"
version="$2"
deb="$release/nightwell_${version}_arm64.deb"
zip="$release/Nightwell-$version-linux-arm64.zip"
[ -f "$deb" ] || fail "no package $deb"
[ -f "$zip" ] || fail "no archive $zip"

work="$(mktemp -d "${TMPDIR:-/tmp}/nightwell-arm64-release.XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "== lintian on $(basename "$deb")"
lintian --fail-on error "$deb" || fail "lintian reports errors"

echo "== the package's fields"
[ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || fail "Architecture is $(dpkg-deb -f "$deb" Architecture), not arm64"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is $(dpkg-deb -f "$deb" Version)"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for package in libc6 libfreetype6 libpng16-16 libjpeg62-turbo zlib1g; do
    [[ ", $depends," == *", $package"[\ ,]* ]] || fail "Depends does not name $package: $depends"
done
[[ "$depends" =~ libc6\ \(\>=\ 2\.([0-9]+)\) ]] || fail "Depends gives libc6 no version: $depends"

echo "== the package's files"
dpkg-deb -x "$deb" "$work/package"
for file in usr/bin/nightwell-render usr/lib/vst3/Nightwell_v0-1-1.vst3/Contents/aarch64-linux/Nightwell_v0-1-1.so \
    usr/lib/lv2/Nightwell.lv2/Nightwell.so usr/lib/lv2/Nightwell.lv2/manifest.ttl usr/lib/lv2/Nightwell.lv2/Nightwell.ttl \
    usr/lib/clap/Nightwell.clap; do
    [ -f "$work/package/$file" ] || fail "the package has no /$file"
done
for binary in usr/bin/nightwell-render usr/lib/lv2/Nightwell.lv2/Nightwell.so \
    usr/lib/vst3/Nightwell_v0-1-1.vst3/Contents/aarch64-linux/Nightwell_v0-1-1.so usr/lib/clap/Nightwell.clap; do
    file -b "$work/package/$binary" | grep -q "ARM aarch64" || fail "/$binary is not an aarch64 binary: $(file -b "$work/package/$binary")"
done

echo "== the archive"
(cd "$work" && mkdir zip && cd zip && cmake -E tar xf "$zip")
listing="$(cd "$work/zip" && find . -type f | sort | tr '\n' ' ')"
expected="./Nightwell.clap ./Nightwell.lv2/Nightwell.so ./Nightwell.lv2/Nightwell.ttl ./Nightwell.lv2/manifest.ttl ./Nightwell_v0-1-1.vst3/Contents/aarch64-linux/Nightwell_v0-1-1.so "
[ "$listing" = "$expected" ] || fail "the archive holds $listing, not $expected"
for module in Nightwell.clap Nightwell.lv2/Nightwell.so Nightwell_v0-1-1.vst3/Contents/aarch64-linux/Nightwell_v0-1-1.so; do
    description="$(file -b "$work/zip/$module")"
    [[ "$description" == *"ARM aarch64"* && "$description" == *", stripped"* ]] || fail "$module: $description"
done

echo "arm64 release files: passed"
