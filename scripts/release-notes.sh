#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints release notes in Markdown from the newest release of CHANGELOG.md: a
# heading with the version, the date, then the release's changes, one item a
# line. The file is checked whole first (scripts/debian-changelog.sh
# --check), so the notes and the Debian package's changelog read the same
# file the same way.
#
# Usage: scripts/release-notes.sh CHANGELOG.md
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 CHANGELOG.md" >&2; exit 2; }
"$(dirname "${BASH_SOURCE[0]}")/debian-changelog.sh" --check "$1"

awk '
    /^## / {
        if (version != "") exit
        version = $2
        date = $3
        gsub(/[()]/, "", date)
        next
    }
    version == "" { next }
    /^- / { changes[++count] = $0; next }
    /^  [^ ]/ { sub(/^ +/, ""); changes[count] = changes[count] " " $0; next }
    END {
        printf "# Nightwell %s\n\nReleased %s.\n\n", version, date
        for (i = 1; i <= count; ++i) print changes[i]
    }
' "$1"
