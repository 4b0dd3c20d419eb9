#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes a Debian 11 (bullseye) root holding only the C library, FreeType and
# what their packages pull in: the oldest system the portable binaries are
# built for, with no libjpeg, no libpng-dev, no C++ run-time. The tests load
# the plug-ins and run the renderer in it (a chroot on x86-64, qemu's library
# prefix on aarch64) to show that they need nothing more.
#
# apt works with a configuration of this script's own: its own sources list
# (bullseye's final point release, 11.11, so that both architectures get the
# same versions: security updates change no interface), package lists, download cache and an
# empty package status, so that its own resolver picks the packages'
# dependencies and nothing of the machine's apt set-up is read or changed; no
# root is needed. The packages come from the Debian archive the machine's apt
# uses (scripts/debian-archive.sh; NIGHTWELL_DEBIAN_ARCHIVE names another).
# They are unpacked with dpkg-deb; no maintainer script runs.
#
# The root is reused while this script is unchanged. Without the network and
# with no root made earlier it stops at once with one line.
#
# Usage: scripts/make-debian11-root.sh ARCH [DIR]
#   ARCH  amd64 or arm64
#   DIR   default build-deps/debian11-root-ARCH
# Prints the root's path.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fail() { echo "make-debian11-root: $*" >&2; exit 1; }

arch="${1:-}"
case "$arch" in
    amd64) triplet=x86_64-linux-gnu ;;
    arm64) triplet=aarch64-linux-gnu ;;
    *) fail "usage: scripts/make-debian11-root.sh amd64|arm64 [DIR]" ;;
esac
target="$(realpath -m "${2:-$root/build-deps/debian11-root-$arch}")"

# What the root is asked to hold; apt adds what these depend on.
packages=(libc6 libfreetype6)
# What it must not hold: the libraries the portable build leaves out.
forbidden='^(libjpeg|libstdc\+\+|libflac|libvorbis|libogg)'

want="$(cat "${BASH_SOURCE[0]}" | sha256sum | cut -d' ' -f1) $arch"
if [ -f "$target/.made-by" ] && [ "$(cat "$target/.made-by")" = "$want" ]; then
    echo "$target"
    exit 0
fi

command -v apt-get >/dev/null 2>&1 && command -v dpkg-deb >/dev/null 2>&1 ||
    fail "apt-get and dpkg-deb are needed to make the Debian 11 root (a Debian machine has them)"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$keyring" ] || fail "Debian's archive keyring $keyring is missing (package debian-archive-keyring)"

apt_home="$(dirname "$target")/debian11-apt-$arch"
mkdir -p "$apt_home/lists/partial" "$apt_home/cache/archives/partial"
: > "$apt_home/status"
# The archive the machine's apt uses (or NIGHTWELL_DEBIAN_ARCHIVE).
. "$root/scripts/debian-archive.sh"
archive="$(debian_archive)" || exit 1
cat >"$apt_home/sources.list" <<EOF
deb [signed-by=$keyring] $archive bullseye main
EOF
apt_options=(
    -o "Dir::Etc::sourcelist=$apt_home/sources.list" -o "Dir::Etc::sourceparts=-"
    -o "Dir::State::Lists=$apt_home/lists" -o "Dir::Cache=$apt_home/cache"
    -o "Dir::State::status=$apt_home/status"
    -o "APT::Architecture=$arch" -o "APT::Architectures::=$arch"
    -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root" -qq
)

if ! apt-get "${apt_options[@]}" update >"$apt_home/update.log" 2>&1 ||
    grep -q '^\(W\|E\): Failed to fetch' "$apt_home/update.log"; then
    fail "cannot read Debian 11's $arch package lists (offline?): $(grep -m1 -E '^(W|E):' "$apt_home/update.log" || echo 'apt-get update failed')"
fi

# apt's own resolver, on an empty status, picks the packages and all they
# depend on and downloads them; a file already in the cache at the archive's
# version is kept.
apt-get "${apt_options[@]}" --no-install-recommends -s install "${packages[@]}" >"$apt_home/chosen" ||
    fail "apt cannot resolve ${packages[*]} for $arch"
apt-get "${apt_options[@]}" --no-install-recommends --download-only -y install "${packages[@]}" >"$apt_home/download.log" 2>&1 ||
    fail "cannot download ${packages[*]} for $arch: $(grep -m1 -E '^(W|E):' "$apt_home/download.log" || true)"
debs=()
while read -r package version; do
    ! [[ "$package" =~ $forbidden ]] || fail "the root would hold $package, which the portable binaries must not need"
    deb="$(ls "$apt_home/cache/archives/${package}_${version//:/%3a}_"*.deb 2>/dev/null | head -n 1 || true)"
    [ -n "$deb" ] || fail "apt downloaded no $package $version"
    debs+=("$deb")
done < <(sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*/\1 \2/p' "$apt_home/chosen")
[ ${#debs[@]} -gt 0 ] || fail "apt chose no packages for ${packages[*]}"

work="$(mktemp -d "$(dirname "$target")/debian11-root-$arch.XXXXXX")"
trap 'rm -rf "$work"' EXIT
for deb in "${debs[@]}"; do
    dpkg-deb -x "$deb" "$work"
    basename "$deb" .deb >>"$work/.packages"
done

# Absolute links (the dynamic loader's /lib64/ld-linux-x86-64.so.2 ->
# /lib/x86_64-linux-gnu/ld-2.31.so, ...) become the same links relative to
# their own folder: inside a chroot both lead to the same file, but under
# qemu's library prefix an absolute one would lead to this machine's file.
while IFS= read -r -d '' link; do
    link_target="$(readlink "$link")"
    case "$link_target" in
        /*) ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$work$link_target")" "$link" ;;
    esac
done < <(find "$work" -type l -print0)

# The loader reads /etc/ld.so.cache and /etc/ld.so.preload when they are there.
# qemu looks a path up in the prefix first and then on this machine, so both
# are given, empty, to keep the machine's own from being read; with no cache
# the loader searches its default folders, which hold all the root has.
mkdir -p "$work/etc" "$work/tmp"
: >"$work/etc/ld.so.cache"
: >"$work/etc/ld.so.preload"
chmod 1777 "$work/tmp"
[ -e "$work/usr/lib/$triplet/libfreetype.so.6" ] || fail "the root has no libfreetype.so.6"

echo "$want" >"$work/.made-by"
chmod -R a+rX "$work"
rm -rf "$target"
mv "$work" "$target"
trap - EXIT
echo "$target"
