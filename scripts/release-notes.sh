#!/usr/bin/env bash
# Prints release notes in Markdown from the newest entry of a Debian changelog:
# a heading with the version and date, then the entry's change lines.
#
# Usage: scripts/release-notes.sh CHANGELOG
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 CHANGELOG" >&2; exit 2; }

awk '
    # The first entry: "name (version) distribution; urgency=..."
    NR == 1 {
        if (!match($0, /^[a-z0-9][a-z0-9.+-]* \([^)]+\)/)) { print "not a Debian changelog: " $0 > "/dev/stderr"; failed = 1; exit 1 }
        version = $0
        sub(/^[^(]*\(/, "", version)
        sub(/\).*/, "", version)
        next
    }
    # Its trailer " -- maintainer  date" ends it.
    /^ -- / {
        date = $0
        sub(/^.*>  /, "", date)
        done = 1
        exit
    }
    /^  [*] / { sub(/^  [*] /, ""); changes[++count] = "- " $0; next }
    /^    / { sub(/^ +/, ""); changes[count] = changes[count] " " $0; next }
    END {
        if (failed) exit 1
        if (!done || count == 0) { print "the newest changelog entry has no changes or no trailer line" > "/dev/stderr"; exit 1 }
        printf "# Nightwell %s\n\n", version
        if (date != "") printf "Released %s.\n\n", date
        for (i = 1; i <= count; ++i) print changes[i]
    }
' "$1"
