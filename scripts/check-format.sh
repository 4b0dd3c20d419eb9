#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that the project's own C++ files are laid out as .clang-format says,
# with the clang-format of Debian's clang-format-14 package (the test group of
# scripts/install-deps.sh installs it): other releases of clang-format lay out
# the same configuration differently, so the check names one.
#
# The files are those git knows of or would add (*.h, *.hpp, *.cpp, *.c):
# what .gitignore leaves out (the build folders, build-deps/ with its
# third-party copies, release/) is never looked at, and the third-party
# sources live outside the tree. Without git, the same file types under the
# top folder, apart from those folders.
#
# Usage: scripts/check-format.sh [--fix] [FILE...]
#   --fix   formats the files in place instead of checking them
#   FILE    only these files (default: all of the project's own)
#   NIGHTWELL_CLANG_FORMAT   another clang-format program to use
# Exits 0 when every file is formatted (or was formatted, with --fix); else
# lists each file that is not, with how many of its lines would change.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fail() { echo "check-format: $*" >&2; exit 2; }

fix=false
if [ "${1:-}" = --fix ]; then
    fix=true
    shift
fi

formatter="${NIGHTWELL_CLANG_FORMAT:-clang-format-14}"
command -v "$formatter" >/dev/null 2>&1 ||
    fail "$formatter is missing (Debian package clang-format-14; scripts/install-deps.sh test installs it)"
if [ -z "${NIGHTWELL_CLANG_FORMAT:-}" ] && ! "$formatter" --version | grep -q 'version 14\.'; then
    fail "$formatter is not clang-format 14: $("$formatter" --version)"
fi
[ -f "$root/.clang-format" ] || fail "no .clang-format in $root"

cd "$root"
files=()
if [ "$#" -gt 0 ]; then
    files=("$@")
elif git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    while IFS= read -r -d '' file; do
        [ -f "$file" ] && files+=("$file")
    done < <(git ls-files -z --cached --others --exclude-standard -- '*.h' '*.hpp' '*.cpp' '*.c' | sort -zu)
else
    while IFS= read -r -d '' file; do
        files+=("${file#./}")
    done < <(find . \( -path ./.git -o -path './build*' -o -path ./release \) -prune -o \
        -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' \) -print0 | sort -z)
fi
[ "${#files[@]}" -gt 0 ] || fail "no C++ files found under $root"

# The formatting of one file, on stdout.
formatted() { "$formatter" --style=file --fallback-style=none "$1"; }

if [ "$fix" = true ]; then
    # clang-format 14 settles a comment just before a nested preprocessor
    # line only on its second pass, so passes repeat until nothing changes.
    for file in "${files[@]}"; do
        for pass in 1 2 3; do
            if formatted "$file" | cmp -s "$file" -; then
                break
            fi
            "$formatter" --style=file --fallback-style=none -i "$file"
        done
    done
fi

unformatted=0
for file in "${files[@]}"; do
    if ! formatted "$file" | cmp -s "$file" -; then
        lines="$(formatted "$file" | diff -U0 "$file" - | grep -c '^-[^-]' || true)"
        echo "$file: $lines lines to change"
        unformatted=$((unformatted + 1))
    fi
done

if [ "$unformatted" -gt 0 ]; then
    echo "check-format: $unformatted of ${#files[@]} files are not formatted; scripts/check-format.sh --fix formats them" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files formatted"
