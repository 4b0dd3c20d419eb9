#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tests of scripts/debian-archive.sh, how the scripts that download Debian 11
# packages find the Debian archive the machine's apt uses, on small /etc trees
# made here holding apt sources in both formats (one-line .list files and
# deb822 .sources files): which entry counts as the archive, in which order
# the files are read, the override, the refusal when there is none; and that
# make-sysroot.sh and make-debian11-root.sh write the archive found into the
# apt sources of their own.
# Everything happens in a temporary folder, removed at the end.
set -uo pipefail

scripts="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/nightwell-debian-archive.XXXXXX")"
trap 'rm -rf "$work"' EXIT

. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# etc_with NAME [FILE CONTENT]...: an /etc tree for the case NAME, holding
# each FILE (relative to it) with its CONTENT; prints its path.
etc_with() {
    local etc="$work/$1"
    shift
    mkdir -p "$etc/apt/sources.list.d"
    while [ "$#" -ge 2 ]; do
        mkdir -p "$(dirname "$etc/$1")"
        printf '%s\n' "$2" >"$etc/$1"
        shift 2
    done
    echo "$etc"
}

bookworm='ID=debian
VERSION_CODENAME=bookworm'

# archive_of ETC: debian_archive on the tree ETC, without an override; its
# messages go to $work/err.
archive_of() {
    env -u NIGHTWELL_DEBIAN_ARCHIVE bash -c '. "$0"; debian_archive "$1"' "$scripts/debian-archive.sh" "$1" 2>"$work/err"
}

# finds ETC EXPECTED: debian_archive on the tree ETC prints EXPECTED.
finds() {
    local found
    found="$(archive_of "$1")" && [ "$found" = "$2" ] || { echo "  $1: found '$found', expected '$2'" >&2; return 1; }
}

# --- deb822, as a Debian 12 machine has it: the security stanza first, then
# the archive with two suites and a comment line in the stanza.
etc="$(etc_with deb822 os-release "$bookworm" apt/sources.list.d/debian.sources 'Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
# the archive of some date
URIs: http://mirror.example.org/debian/
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg')"
check "deb822: the archive, not the security archive before it" finds "$etc" http://mirror.example.org/debian

# --- One-line sources with what is not the archive before it: a source
# package line, a line commented out, a CD-ROM, the security archive; then
# the archive with options that hold spaces.
etc="$(etc_with one-line os-release "$bookworm" apt/sources.list '# deb http://commented.example.org/debian bookworm main
deb-src http://source.example.org/debian bookworm main
deb cdrom:[Debian GNU/Linux 12.5.0 _Bookworm_]/ bookworm main
deb http://security.debian.org/debian-security bookworm-security main
deb [ arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg ] http://local.example.org:3142/debian/ bookworm main non-free-firmware # the local one')"
check "one-line: the archive after source, commented, CD-ROM and security lines" finds "$etc" http://local.example.org:3142/debian

# --- Order: sources.list before sources.list.d, whose files are read by name
# whatever their format; other vendors' sources (their own suites, even with
# main) and files of other endings are passed over.
etc="$(etc_with order os-release "$bookworm" \
    apt/sources.list '' \
    apt/sources.list.d/a-vendor.sources 'Types: deb
URIs: https://vendor.example.org/node
Suites: nodistro
Components: main' \
    apt/sources.list.d/b-cloud.list 'deb https://cloud.example.org/apt cloud-sdk-bookworm main' \
    apt/sources.list.d/c-old.list.disabled 'deb http://disabled.example.org/debian bookworm main' \
    apt/sources.list.d/d-mirror.list 'deb http://first.example.org/debian bookworm main' \
    apt/sources.list.d/e-debian.sources 'Types: deb
URIs: http://second.example.org/debian
Suites: bookworm
Components: main')"
check "order: the first Debian entry by file name, vendors and other endings passed over" finds "$etc" http://first.example.org/debian
printf 'deb http://list.example.org/debian bookworm main\n' >"$etc/apt/sources.list"
check "order: sources.list before sources.list.d" finds "$etc" http://list.example.org/debian

# --- deb822 details: a stanza turned off, one of source packages only, the
# archive's addresses on a continuation line (the first is taken), field names
# in any case.
etc="$(etc_with deb822-fields os-release "$bookworm" apt/sources.list.d/debian.sources 'Types: deb
URIs: http://off.example.org/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb-src
URIs: http://source.example.org/debian
Suites: bookworm
Components: main

types: deb-src deb
uris:
 file:/srv/mirror/debian
 http://fallback.example.org/debian
suites: bookworm
components: main')"
check "deb822: turned-off and source-only stanzas passed over, continuation lines read" finds "$etc" file:/srv/mirror/debian

# --- The suite names a release: the machine's codename only on Debian, the
# release names on any system.
ubuntu='ID=ubuntu
ID_LIKE=debian
VERSION_CODENAME=jammy'
etc="$(etc_with other-system os-release "$ubuntu" apt/sources.list 'deb http://archive.example.org/ubuntu jammy main
deb http://debian.example.org/debian stable main')"
check "release: another system's codename is not Debian's, stable is" finds "$etc" http://debian.example.org/debian
etc="$(etc_with no-os-release apt/sources.list 'deb http://unknown.example.org/debian bookworm main
deb http://testing.example.org/debian testing-updates main')"
check "release: without os-release, a release name with -updates" finds "$etc" http://testing.example.org/debian

# --- None, and the override.
etc="$(etc_with none os-release "$bookworm" apt/sources.list 'deb http://security.debian.org/debian-security bookworm-security main
deb http://contrib.example.org/debian bookworm contrib')"
check "none: fails" fails archive_of "$etc"
check "none: says what to set" grep -q 'no Debian archive among the apt sources in .*NIGHTWELL_DEBIAN_ARCHIVE' "$work/err"
check "none: says it in one line" test "$(wc -l <"$work/err")" -eq 1
check "none: an empty tree fails too" fails archive_of "$(etc_with empty)"
overridden="$(NIGHTWELL_DEBIAN_ARCHIVE=http://override.example.org/debian/ bash -c '. "$0"; debian_archive "$1"' \
    "$scripts/debian-archive.sh" "$work/deb822")"
check "override: NIGHTWELL_DEBIAN_ARCHIVE wins over the sources" test "$overridden" = http://override.example.org/debian

# --- The two scripts write the archive into their own apt sources. apt-get
# and dpkg-deb are stand-ins that fail, so each stops at its first download
# with the sources written, and nothing is fetched.
mkdir -p "$work/bin"
for tool in apt-get apt-cache dpkg-deb; do
    printf '#!/bin/sh\nexit 1\n' >"$work/bin/$tool"
    chmod +x "$work/bin/$tool"
done
PATH="$work/bin:$PATH" NIGHTWELL_DEBIAN_ARCHIVE=http://written.example.org/debian \
    bash "$scripts/make-sysroot.sh" arm64 "$work/deps/sysroot" >/dev/null 2>"$work/sysroot-err"
check "make-sysroot: stops at the stand-in apt" grep -q 'cannot read' "$work/sysroot-err"
check "make-sysroot: its sources name the archive found" \
    grep -qx 'deb \[signed-by=[^]]*\] http://written.example.org/debian bullseye main' "$work/deps/bullseye-arm64-apt/sources.list"
if [ -f /usr/share/keyrings/debian-archive-keyring.gpg ]; then
    PATH="$work/bin:$PATH" NIGHTWELL_DEBIAN_ARCHIVE=http://written.example.org/debian \
        bash "$scripts/make-debian11-root.sh" arm64 "$work/deps/root" >/dev/null 2>"$work/root-err"
    check "make-debian11-root: stops at the stand-in apt" grep -q 'cannot read' "$work/root-err"
    check "make-debian11-root: its sources name the archive found" \
        grep -qx 'deb \[signed-by=[^]]*\] http://written.example.org/debian bullseye main' "$work/deps/debian11-apt-arm64/sources.list"
else
    echo "SKIPPED: make-debian11-root needs Debian's archive keyring (package debian-archive-keyring)"
fi

report
