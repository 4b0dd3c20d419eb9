#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tests of scripts/check-format.sh on a small repository made here, with the
# project's .clang-format: it fails on an unformatted file and names only
# that one, looks at the files git would add but not at ignored build
# folders (nor at them without git), --fix leaves every file formatted even
# where clang-format 14 needs a second pass, and a missing formatter is named
# in one line.
# Everything happens in a temporary folder, removed at the end.
set -uo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/nightwell-format-check.XXXXXX")"
trap 'rm -rf "$work"' EXIT

. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

tree="$work/tree"
mkdir -p "$tree/scripts" "$tree/src" "$tree/build/generated"
cp "$top/scripts/check-format.sh" "$tree/scripts/"
cp "$top/.clang-format" "$tree/"
echo 'build/' >"$tree/.gitignore"

printf '%s\n' 'namespace demo' '{' '' 'int twice (int x)' '{' '    return ! x ? 0 : 2 * x;' '}' '' '} // namespace demo' \
    >"$tree/src/Formatted.cpp"
# Each of these breaks one rule of the layout.
printf '%s\n' 'int twice(int x) {' '    return !x ? 0 : 2*x;' '}' >"$tree/src/Unformatted.cpp"
printf '%s\n' 'int  generated (int x){return x;}' >"$tree/build/generated/Generated.cpp"
# A comment before a nested preprocessor line, which clang-format 14 settles
# only on a second pass.
printf '%s\n' '#if defined (__linux__)' ' #include <unistd.h>' '' ' // why the next part is there' \
    ' #if defined (__x86_64__)' '  #define DEMO_WIDE 1' ' #endif' '#endif' >"$tree/src/Nested.h"
git_quiet -C "$tree" init
git_quiet -C "$tree" add -A
git_quiet -C "$tree" commit -m tree

run() { (cd "$tree" && bash scripts/check-format.sh "$@") >"$work/out" 2>"$work/err"; }

run
check "check: fails on the tree with an unformatted file" test $? -eq 1
check "check: names the unformatted file" grep -q '^src/Unformatted.cpp: [1-9][0-9]* lines to change$' "$work/out"
check "check: leaves the formatted file alone" fails grep -q 'Formatted.cpp' "$work/out"
check "check: never looks into an ignored build folder" fails grep -q 'Generated' "$work/out"
check "check: says how many files and how to fix them" grep -q 'of 3 files are not formatted; scripts/check-format.sh --fix' "$work/err"

printf '%s\n' 'int added(){return 1;}' >"$tree/src/NotYetAdded.cpp"
run
check "check: a file not yet added to git is looked at" grep -q '^src/NotYetAdded.cpp:' "$work/out"

run --fix
check "fix: succeeds" test $? -eq 0
run
check "fix: leaves every file formatted, the two-pass one included" test $? -eq 0
check "fix: the formatted file is unchanged" git -C "$tree" diff --quiet -- src/Formatted.cpp
check "fix: the ignored build folder is unchanged" grep -qx 'int  generated (int x){return x;}' "$tree/build/generated/Generated.cpp"
check "fix: the call gets its space and the not its blank" grep -q 'return ! x ? 0 : 2 \* x;' "$tree/src/Unformatted.cpp"

# Without git, the build folders are left out by name.
rm -rf "$tree/.git"
printf '%s\n' 'int twice(int x) {return x;}' >"$tree/src/Unformatted.cpp"
run
check "without git: finds the unformatted file" grep -q '^src/Unformatted.cpp:' "$work/out"
check "without git: never looks into a build folder" fails grep -q 'Generated' "$work/out"

(cd "$tree" && NIGHTWELL_CLANG_FORMAT=clang-format-nonexistent bash scripts/check-format.sh) >"$work/out" 2>"$work/err"
check "missing formatter: fails apart from unformatted files" test $? -eq 2
check "missing formatter: names it and its package in one line" \
    test "$(grep -c 'clang-format-nonexistent is missing (Debian package clang-format-14' "$work/err")" -eq 1

report
