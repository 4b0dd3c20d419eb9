#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tests of the release command's own logic, without building anything:
#  - scripts/make-release.sh refuses a work tree with uncommitted changes
#    before it installs or builds anything, and says so;
#  - scripts/release-notes.sh turns the newest release of a CHANGELOG.md into
#    the notes and refuses what is not in its fixed form.
# Everything happens in a temporary folder, removed at the end.
set -uo pipefail

scripts="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/nightwell-release.XXXXXX")"
trap 'rm -rf "$work"' EXIT

. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# --- The refusal. A repository with the release script and, in place of the
# package installer, a stand-in that notes it was called: a refused run must
# never get that far.
repository="$work/repository"
mkdir -p "$repository/scripts"
cp "$scripts/make-release.sh" "$repository/scripts/"
printf '#!/bin/sh\ntouch "%s/installer-called"\nexit 1\n' "$work" >"$repository/scripts/install-deps.sh"
chmod +x "$repository/scripts/install-deps.sh"
echo 'project(Nightwell VERSION 9.9.9)' >"$repository/CMakeLists.txt"
echo 'release/' >"$repository/.gitignore"
git_quiet -C "$repository" init
git_quiet -C "$repository" add -A
git_quiet -C "$repository" commit -m tree

# dirty NAME COMMAND: makes the tree dirty with COMMAND, expects a refusal,
# then puts the tree back.
dirty() {
    local name="$1"
    shift
    (cd "$repository" && eval "$*")
    check "$name: refused" fails "$repository/scripts/make-release.sh" >/dev/null 2>"$work/err"
    check "$name: says why" grep -q "changes that are not committed" "$work/err"
    check "$name: nothing installed or built" test ! -e "$work/installer-called"
    check "$name: no release folder" test ! -e "$repository/release"
    git_quiet -C "$repository" reset --hard
    git_quiet -C "$repository" clean -fd
}
dirty "an untracked file" 'echo new > notes.txt'
dirty "a changed file" 'echo "# changed" >> CMakeLists.txt'
dirty "a staged file" 'echo staged > staged.txt && git add staged.txt'

# A clean tree gets past the check (to the stand-in installer, which stops it).
"$repository/scripts/make-release.sh" >/dev/null 2>&1
check "a clean tree is not refused" test -e "$work/installer-called"

# --allow-dirty takes a dirty tree on.
rm -f "$work/installer-called"
echo new >"$repository/notes.txt"
"$repository/scripts/make-release.sh" --allow-dirty >/dev/null 2>&1
check "--allow-dirty goes on with a dirty tree" test -e "$work/installer-called"

# --- The release notes.
cat >"$work/CHANGELOG.md" <<'EOF'
# Changelog

## 0.2.0 (2026-12-15)

- The first change, described
  over two lines.
- The second change.

## 0.1.1 (2026-12-14)

- An older change.
EOF
cat >"$work/expected" <<'EOF'
# Nightwell 0.2.0

Released 2026-12-15.

- The first change, described over two lines.
- The second change.
EOF
check "the newest release becomes the notes" cmp -s <("$scripts/release-notes.sh" "$work/CHANGELOG.md") "$work/expected"

echo "not a changelog" >"$work/not-a-changelog"
printf '## 0.2.0 (2026-12-15)\n\n- A change.\n* A line in no fixed form.\n' >"$work/stray-line"
printf '## 0.2.0 (2026-12-15)\n\n## 0.1.1 (2026-12-14)\n\n- An older change.\n' >"$work/no-changes"
check "a file that is no changelog is refused" fails "$scripts/release-notes.sh" "$work/not-a-changelog" 2>/dev/null
check "a line outside the fixed form is refused" fails "$scripts/release-notes.sh" "$work/stray-line" 2>/dev/null
check "a newest release without changes is refused" fails "$scripts/release-notes.sh" "$work/no-changes" 2>/dev/null

report
