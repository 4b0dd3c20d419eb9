#!/usr/bin/env bash
# Makes the private arm64 sysroot the aarch64 build links against and the
# emulator runs the test programs in: Debian's arm64 packages listed in
# cmake/toolchains/aarch64-sysroot-packages.txt, downloaded with apt and
# unpacked with dpkg-deb into a folder of their own. The machine's own package
# state is left alone: apt runs with a state, cache and architecture of this
# script's own (the machine's amd64 packages need not match the archive's
# arm64 versions, which installing multiarch packages would demand), so it
# needs neither root nor `dpkg --add-architecture`.
#
# The sysroot is reused while the package list is unchanged. Without the
# network and with no sysroot made earlier it stops at once with one line.
#
# Usage: scripts/make-arm64-sysroot.sh [DIR]   (default build-deps/arm64-sysroot)
# Prints the sysroot's path.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
list="$root/cmake/toolchains/aarch64-sysroot-packages.txt"
sysroot="${1:-${NIGHTWELL_ARM64_SYSROOT:-$root/build-deps/arm64-sysroot}}"
sysroot="$(realpath -m "$sysroot")"

fail() { echo "make-arm64-sysroot: $*" >&2; exit 1; }

mapfile -t packages < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$list" | grep -v '^$')
[ ${#packages[@]} -gt 0 ] || fail "no packages in $list"
# The sysroot is made anew when the list or this script changes.
want="$(cat "$list" "${BASH_SOURCE[0]}" | sha256sum | cut -d' ' -f1)"

if [ -f "$sysroot/.package-list" ] && [ "$(cat "$sysroot/.package-list")" = "$want" ]; then
    echo "$sysroot"
    exit 0
fi

command -v apt-get >/dev/null 2>&1 && command -v dpkg-deb >/dev/null 2>&1 ||
    fail "apt-get and dpkg-deb are needed to make the arm64 sysroot (a Debian machine has them)"

apt_home="$(dirname "$sysroot")/arm64-apt"
mkdir -p "$apt_home/state/lists/partial" "$apt_home/cache/archives/partial" "$apt_home/debs"
: > "$apt_home/status"
apt_options=(
    -o "Dir::State=$apt_home/state" -o "Dir::State::status=$apt_home/status"
    -o "Dir::Cache=$apt_home/cache" -o "APT::Architecture=arm64" -o "APT::Architectures::=arm64"
    -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root" -qq
)

if ! apt-get "${apt_options[@]}" update >"$apt_home/update.log" 2>&1 ||
    grep -q '^\(W\|E\): Failed to fetch' "$apt_home/update.log"; then
    fail "cannot read Debian's arm64 package lists (offline?): $(grep -m1 -E '^(W|E):' "$apt_home/update.log" || echo 'apt-get update failed'); name a ready sysroot with NIGHTWELL_ARM64_SYSROOT"
fi

# Every package at the archive's current version; a file already downloaded
# at that version is kept.
apt-cache "${apt_options[@]}" policy "${packages[@]}" |
    awk '/^[^ ].*:$/ { name = substr($0, 1, length($0) - 1) } /^  Candidate: / { print name, $2 }' >"$apt_home/versions.new"
(
    cd "$apt_home/debs"
    for package in "${packages[@]}"; do
        version="$(grep -m1 "^$package " "$apt_home/versions.new" | cut -d' ' -f2)"
        [ -n "$version" ] && [ "$version" != "(none)" ] || fail "Debian has no arm64 package $package"
        if ! ls "${package}_${version//:/%3a}_"*.deb >/dev/null 2>&1; then
            apt-get "${apt_options[@]}" download "$package=$version" >/dev/null ||
                fail "cannot download the arm64 package $package $version"
        fi
    done
) || exit 1

work="$(mktemp -d "$(dirname "$sysroot")/arm64-sysroot.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# Each package's files, and its shlibs and symbols files (what the Debian
# package's dependencies are worked out from), in .debian/.
mkdir -p "$work/.debian"
for package in "${packages[@]}"; do
    version="$(grep -m1 "^$package " "$apt_home/versions.new" | cut -d' ' -f2)"
    deb="$(ls "$apt_home/debs/${package}_${version//:/%3a}_"*.deb | head -n 1)"
    dpkg-deb -x "$deb" "$work"
    control="$(mktemp -d "$work/.debian/control.XXXXXX")"
    dpkg-deb -e "$deb" "$control"
    for kind in shlibs symbols; do
        [ ! -f "$control/$kind" ] || cp "$control/$kind" "$work/.debian/$package.$kind"
    done
    rm -rf "$control"
done
mv "$apt_home/versions.new" "$work/.package-versions"

# Absolute links (libz.so -> /lib/aarch64-linux-gnu/libz.so.1, the dynamic
# loader's own link, ...) would lead out of the sysroot into this machine's
# files; each becomes the same link relative to its own folder.
while IFS= read -r -d '' link; do
    target="$(readlink "$link")"
    case "$target" in
        /*) ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$work$target")" "$link" ;;
    esac
done < <(find "$work" -type l -print0)

echo "$want" >"$work/.package-list"
rm -rf "$sysroot"
mv "$work" "$sysroot"
trap - EXIT
echo "$sysroot"
