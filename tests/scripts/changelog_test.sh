#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tests of the Debian changelog written from CHANGELOG.md:
#  - a small changelog gives exactly the Debian text expected, which
#    dpkg-parsechangelog reads without a warning, entry by entry;
#  - the project's own CHANGELOG.md gives a changelog whose newest entry is
#    the build's version, signed by the package's maintainer, which
#    dpkg-parsechangelog accepts and in which lintian, on a package holding
#    it, finds nothing to say about the changelog;
#  - whatever breaks the fixed format is refused with a line saying where,
#    and so is a newest release that is not the build's version.
# Everything happens in a temporary folder, removed at the end.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
generate="$root/scripts/debian-changelog.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/nightwell-changelog.XXXXXX")"
trap 'rm -rf "$work"' EXIT

. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

maintainer="Kestrelmoor <packages@example.invalid>"

# --- Two releases, a change over two lines, text before the first release.
cat >"$work/CHANGELOG.md" <<'MD'
# Changelog

Text before the first release is not part of any entry.

## 0.2.0 (2027-03-01)

- The first change, described
  over two lines.
- The second change.

## 0.1.1 (2026-12-14)

- An older change.
MD
cat >"$work/expected" <<'DEB'
nightwell (0.2.0) unstable; urgency=medium

  * The first change, described
    over two lines.
  * The second change.

 -- Kestrelmoor <packages@example.invalid>  Mon, 01 Mar 2027 00:00:00 +0000

nightwell (0.1.1) unstable; urgency=medium

  * An older change.

 -- Kestrelmoor <packages@example.invalid>  Mon, 14 Dec 2026 00:00:00 +0000
DEB
"$generate" --version 0.2.0 "$work/CHANGELOG.md" "$maintainer" >"$work/changelog" 2>"$work/err"
check "a small changelog: written" test -s "$work/changelog"
check "a small changelog: the Debian text expected" cmp -s "$work/changelog" "$work/expected"
dpkg-parsechangelog -l "$work/changelog" --all >"$work/parsed" 2>"$work/warnings"
check "a small changelog: dpkg-parsechangelog reads it" test -s "$work/parsed"
check "a small changelog: dpkg-parsechangelog has no warning" test ! -s "$work/warnings"
dpkg-parsechangelog -l "$work/changelog" --format rfc822 --all | grep -E '^(Version|Date):' >"$work/entries"
cat >"$work/expected-entries" <<'ENTRIES'
Version: 0.2.0
Date: Mon, 01 Mar 2027 00:00:00 +0000
Version: 0.1.1
Date: Mon, 14 Dec 2026 00:00:00 +0000
ENTRIES
check "a small changelog: dpkg-parsechangelog finds each entry with its date, newest first" \
    cmp -s "$work/entries" "$work/expected-entries"

# --- The project's own.
version="$(sed -n 's/^project(Nightwell VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
package_maintainer="$(sed -n 's/^set(NIGHTWELL_MAINTAINER "\(.*\)")$/\1/p' "$root/cmake/NightwellPackage.cmake")"
check "the project's version and maintainer are found" test -n "$version" -a -n "$package_maintainer"
"$generate" --version "$version" "$root/CHANGELOG.md" "$package_maintainer" >"$work/own" 2>"$work/err"
check "CHANGELOG.md: written for version $version" test -s "$work/own"
dpkg-parsechangelog -l "$work/own" --all >/dev/null 2>"$work/warnings"
check "CHANGELOG.md: dpkg-parsechangelog has no warning" test ! -s "$work/warnings"
check "CHANGELOG.md: the newest entry is $version" test "$(dpkg-parsechangelog -l "$work/own" -S Version)" = "$version"
check "CHANGELOG.md: signed by the package's maintainer" \
    test "$(dpkg-parsechangelog -l "$work/own" -S Maintainer)" = "$package_maintainer"

# lintian reads a package's changelog where the package puts it; a package
# holding nothing else shows what it says about this one.
package="$work/package"
mkdir -p "$package/DEBIAN" "$package/usr/share/doc/nightwell"
gzip -9n -c "$work/own" >"$package/usr/share/doc/nightwell/changelog.gz"
cp "$root/packaging/copyright" "$package/usr/share/doc/nightwell/copyright"
cat >"$package/DEBIAN/control" <<CONTROL
Package: nightwell
Version: $version
Architecture: all
Maintainer: $package_maintainer
Section: sound
Priority: optional
Description: changelog test
 A package that holds only the changelog and the copyright file.
CONTROL
chmod -R u=rwX,go=rX "$package"
dpkg-deb --root-owner-group --build "$package" "$work/nightwell.deb" >/dev/null 2>&1
check "a package holding the changelog is built" test -s "$work/nightwell.deb"
check "lintian is installed" command -v lintian >/dev/null
lintian --tag-display-limit 0 --display-info "$work/nightwell.deb" >"$work/lintian" 2>&1
check "lintian read the package" grep -q "^[EWI]: nightwell: " "$work/lintian"
if grep -i "changelog" "$work/lintian" >&2; then
    check "lintian says nothing about the changelog" false
else
    check "lintian says nothing about the changelog" true
fi

# --- Refusals: each case is a CHANGELOG.md and a word of the message.
refused() {
    local what="$1" text="$2" message="$3"
    printf '%b' "$text" >"$work/bad.md"
    check "$what: refused" fails "$generate" "$work/bad.md" "$maintainer" >"$work/out" 2>"$work/err"
    check "$what: says why" grep -qi -- "$message" "$work/err"
    check "$what: --check refuses it too" fails "$generate" --check "$work/bad.md" 2>/dev/null
}
refused "no release at all" '# Changelog\n\nNothing yet.\n' "no release"
refused "a heading without a date" '## 0.2.0\n\n- A change.\n' "YYYY-MM-DD"
refused "a date in another form" '## 0.2.0 (1 March 2027)\n\n- A change.\n' "YYYY-MM-DD"
refused "a day that is not in the calendar" '## 0.2.0 (2027-02-30)\n\n- A change.\n' "calendar"
refused "a release without changes" '## 0.2.0 (2027-03-01)\n\n## 0.1.1 (2026-12-14)\n\n- A change.\n' "lists no changes"
refused "a release twice" '## 0.1.1 (2027-03-01)\n\n- A change.\n\n## 0.1.1 (2026-12-14)\n\n- A change.\n' "twice"
refused "a change with another bullet" '## 0.2.0 (2027-03-01)\n\n* A change.\n' "not a release heading"
refused "a continuation indented by a tab" '## 0.2.0 (2027-03-01)\n\n- A change\n\tgoing on.\n' "not a release heading"
refused "a continuation after a blank line" '## 0.2.0 (2027-03-01)\n\n- A change.\n\n  going on.\n' "follows no change"
refused "spaces at the end of a line" '## 0.2.0 (2027-03-01)\n\n- A change. \n' "end of the line"
refused "a line too long for Debian" "## 0.2.0 (2027-03-01)\n\n- $(printf 'x%.0s' $(seq 1 77))\n" "78 columns"
check "a maintainer without an address: refused" fails "$generate" "$work/CHANGELOG.md" "Kestrelmoor" 2>/dev/null

# The longest line allowed is within lintian's 80 columns in Debian's form.
printf '## 0.2.0 (2027-03-01)\n\n- %s\n' "$(printf 'x%.0s' $(seq 1 76))" >"$work/longest.md"
check "a change line of 78 columns is taken" "$generate" "$work/longest.md" "$maintainer" >"$work/longest" 2>/dev/null
check "and is 80 columns in the Debian changelog" test "$(awk '{ if (length($0) > n) n = length($0) } END { print n }' "$work/longest")" -eq 80

check "a newest release that is not the build's version: refused" \
    fails "$generate" --version 0.3.0 "$work/CHANGELOG.md" "$maintainer" >/dev/null 2>"$work/err"
check "a newest release that is not the build's version: says which" grep -q "0.2.0, but the build is 0.3.0" "$work/err"

report
