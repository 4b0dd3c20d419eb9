#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes a private Debian 11 (bullseye) sysroot for one architecture (amd64 or
# arm64), which the portable Linux builds compile and link against and in
# which qemu-aarch64 runs the aarch64 test programs: the packages listed in
# cmake/toolchains/sysroot-packages.txt, downloaded with apt and unpacked with
# dpkg-deb into a folder of their own. The machine's own package state and
# sources are left alone: apt runs with a source list, state, cache and
# architecture of this script's own, so it needs neither root, nor
# `dpkg --add-architecture`, nor bullseye among the machine's sources.
#
# The packages come from the Debian archive this machine's apt uses
# (scripts/debian-archive.sh); NIGHTWELL_DEBIAN_ARCHIVE names another.
# The sysroot is reused while the package list and this script are unchanged.
# Without the network and with no sysroot made earlier it stops at once with
# one line.
#
# Usage: scripts/make-sysroot.sh amd64|arm64 [DIR]
#   (default build-deps/bullseye-ARCH; NIGHTWELL_SYSROOT_AMD64 or
#   NIGHTWELL_SYSROOT_ARM64 name one made elsewhere)
# Prints the sysroot's path.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
list="$root/cmake/toolchains/sysroot-packages.txt"
suite=bullseye

fail() { echo "make-sysroot: $*" >&2; exit 1; }

arch="${1:-}"
case "$arch" in
    amd64) named="${NIGHTWELL_SYSROOT_AMD64:-}" ;;
    arm64) named="${NIGHTWELL_SYSROOT_ARM64:-}" ;;
    *) fail "usage: scripts/make-sysroot.sh amd64|arm64 [DIR]" ;;
esac
sysroot="${2:-${named:-$root/build-deps/$suite-$arch}}"
sysroot="$(realpath -m "$sysroot")"

mapfile -t packages < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$list" | grep -v '^$')
[ ${#packages[@]} -gt 0 ] || fail "no packages in $list"
# The sysroot is made anew when the list or this script changes.
want="$(cat "$list" "${BASH_SOURCE[0]}" | sha256sum | cut -d' ' -f1)"

if [ -f "$sysroot/.package-list" ] && [ "$(cat "$sysroot/.package-list")" = "$want" ]; then
    echo "$sysroot"
    exit 0
fi

command -v apt-get >/dev/null 2>&1 && command -v dpkg-deb >/dev/null 2>&1 ||
    fail "apt-get and dpkg-deb are needed to make the $arch sysroot (a Debian machine has them)"

apt_home="$(dirname "$sysroot")/$suite-$arch-apt"
mkdir -p "$apt_home/state/lists/partial" "$apt_home/cache/archives/partial" "$apt_home/debs" "$apt_home/sources.list.d"
: > "$apt_home/status"
# The archive the machine's apt uses (or NIGHTWELL_DEBIAN_ARCHIVE), whose
# releases are signed with the keys the machine's keyring package holds for
# every release.
. "$root/scripts/debian-archive.sh"
archive="$(debian_archive)" || exit 1
echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive $suite main" \
    >"$apt_home/sources.list"
apt_options=(
    -o "Dir::Etc::sourcelist=$apt_home/sources.list" -o "Dir::Etc::sourceparts=$apt_home/sources.list.d"
    -o "Dir::State=$apt_home/state" -o "Dir::State::Lists=$apt_home/state/lists"
    -o "Dir::State::status=$apt_home/status"
    -o "Dir::Cache=$apt_home/cache" -o "APT::Architecture=$arch" -o "APT::Architectures::=$arch"
    -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root" -qq
)

if ! apt-get "${apt_options[@]}" update >"$apt_home/update.log" 2>&1 ||
    grep -q '^\(W\|E\): Failed to fetch' "$apt_home/update.log"; then
    fail "cannot read Debian's $suite $arch package lists (offline?): $(grep -m1 -E '^(W|E):' "$apt_home/update.log" || echo 'apt-get update failed'); name a ready sysroot with NIGHTWELL_SYSROOT_${arch^^}"
fi

# Every package at the archive's current version; a file already downloaded
# at that version is kept.
apt-cache "${apt_options[@]}" policy "${packages[@]}" |
    awk '/^[^ ].*:$/ { name = substr($0, 1, length($0) - 1) } /^  Candidate: / { print name, $2 }' >"$apt_home/versions.new"
(
    cd "$apt_home/debs"
    for package in "${packages[@]}"; do
        version="$(grep -m1 "^$package " "$apt_home/versions.new" | cut -d' ' -f2)"
        [ -n "$version" ] && [ "$version" != "(none)" ] || fail "Debian $suite has no $arch package $package"
        if ! ls "${package}_${version//:/%3a}_"*.deb >/dev/null 2>&1; then
            apt-get "${apt_options[@]}" download "$package=$version" >/dev/null ||
                fail "cannot download the $arch package $package $version"
        fi
    done
) || exit 1

work="$(mktemp -d "$(dirname "$sysroot")/$suite-$arch.XXXXXX")"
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

# Absolute links (libz.so -> /lib/<triple>/libz.so.1, the dynamic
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
