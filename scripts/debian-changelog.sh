#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the Debian package's changelog from CHANGELOG.md, the one file the
# release notes are written in. CHANGELOG.md's fixed format, after any text
# before the first release:
#
#   ## VERSION (YYYY-MM-DD)
#
#   - One change, which may go on
#     over lines indented by two spaces.
#   - Another change.
#
# newest release first. Anything else between the releases is refused, so a
# mistyped line cannot silently drop out of the package. Each release becomes
# one Debian entry ("nightwell (VERSION) unstable; urgency=medium"), its
# changes with their line breaks, signed by MAINTAINER at midnight UTC of its
# date.
#
# Usage: scripts/debian-changelog.sh [--version VERSION] CHANGELOG.md MAINTAINER
#        scripts/debian-changelog.sh --check CHANGELOG.md
#   --version VERSION  refuse unless the newest release is VERSION (the build's)
#   --check            only check CHANGELOG.md's format; write nothing
set -euo pipefail

usage() { sed -n '19,22p' "$0"; }
expected_version=""
check_only=false
while [ $# -gt 0 ]; do
    case "$1" in
        --version) [ $# -ge 2 ] || { usage >&2; exit 2; }; expected_version="$2"; shift 2 ;;
        --check) check_only=true; shift ;;
        -h|--help) usage; exit 0 ;;
        --) shift; break ;;
        -*) echo "debian-changelog: unknown option: $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
if [ "$check_only" = true ]; then
    [ $# -eq 1 ] || { usage >&2; exit 2; }
else
    [ $# -eq 2 ] || { usage >&2; exit 2; }
    maintainer="$2"
    name_and_address='^[^<>]+ <[^<> ]+@[^<> ]+>$'
    [[ "$maintainer" =~ $name_and_address ]] \
        || { echo "debian-changelog: the maintainer must read 'Name <address>': $maintainer" >&2; exit 2; }
fi
changelog="$1"

# The parser prints one record a line: "release VERSION DATE", then for each
# change "change TEXT" and "more TEXT" for each line it goes on over. The
# lines keep their breaks: Debian's form is two columns wider, so a line of
# at most 78 columns here stays within lintian's 80.
records="$(LC_ALL=C awk '
    function fail(why) { printf "%s:%d: %s\n", FILENAME, NR, why > "/dev/stderr"; failed = 1; exit 1 }
    function close_release() {
        if (in_release && changes == 0) fail("the release " version " lists no changes")
    }
    /^## / {
        close_release()
        if ($0 !~ /^## [0-9][0-9A-Za-z.+~]* \([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\)$/)
            fail("a release heading reads \"## VERSION (YYYY-MM-DD)\": " $0)
        version = $2
        date = $3
        gsub(/[()]/, "", date)
        if (version in seen) fail("the release " version " appears twice")
        seen[version] = 1
        print "release " version " " date
        in_release = 1
        changes = 0
        next
    }
    !in_release { next }
    length($0) > 78 { fail("longer than 78 columns (Debian allows 80 in its two columns wider form): " $0) }
    /[[:space:]]$/ { fail("spaces at the end of the line: " $0) }
    /^[[:space:]]*$/ { in_change = 0; next }
    /^- [^[:space:]]/ { print "change " substr($0, 3); in_change = 1; ++changes; next }
    /^  [^[:space:]]/ {
        if (!in_change) fail("a continuation line follows no change: " $0)
        print "more " substr($0, 3)
        next
    }
    { fail("not a release heading, a change (\"- \") or its continuation (two spaces): " $0) }
    END {
        if (failed) exit 1
        close_release()
        if (failed) exit 1
        if (!in_release) { printf "%s: no release (\"## VERSION (YYYY-MM-DD)\")\n", FILENAME > "/dev/stderr"; exit 1 }
    }
' "$changelog")"

if [ -n "$expected_version" ]; then
    newest="$(printf '%s\n' "$records" | awk '$1 == "release" { print $2; exit }')"
    [ "$newest" = "$expected_version" ] || {
        echo "debian-changelog: the newest release in $changelog is $newest, but the build is $expected_version; add its entry" >&2
        exit 1
    }
fi

# write_entries: the Debian entries, newest first, each ended by its trailer
# signed at its own release's date.
write_entries() {
    local stamp="" record version date
    while IFS= read -r record; do
        case "$record" in
            release\ *)
                read -r _ version date <<<"$record"
                [ -z "$stamp" ] || { trailer "$stamp"; echo; }
                # date refuses what is no day of the calendar (2026-02-30).
                stamp="$(LC_ALL=C date -u -R -d "$date 00:00:00 UTC" 2>/dev/null)" || {
                    echo "debian-changelog: the release $version has no date of the calendar: $date" >&2
                    return 1
                }
                printf 'nightwell (%s) unstable; urgency=medium\n\n' "$version"
                ;;
            change\ *) printf '  * %s\n' "${record#change }" ;;
            more\ *) printf '    %s\n' "${record#more }" ;;
        esac
    done <<<"$records"
    trailer "$stamp"
}
trailer() { printf '\n -- %s  %s\n' "$maintainer" "$1"; }

if [ "$check_only" = true ]; then
    # The dates are checked as the entries are written.
    maintainer="check <check@example.invalid>"
    write_entries >/dev/null
else
    write_entries
fi
