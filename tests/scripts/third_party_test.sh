#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tests of scripts/third-party.sh, the way the build legs find or fetch their
# pinned source trees, on small git repositories made here: which tree wins,
# that a fetch is checked against the pinned commit (and each submodule against
# the commit its parent records), that a failed fetch leaves nothing behind and
# says in one line what is missing, and that a fetched tree is reused; the same
# for a folder made of parts of several repositories; and the copies made with
# patches of ours.
# Everything happens in a temporary folder, removed at the end.
set -uo pipefail

script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/third-party.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/nightwell-third-party.XXXXXX")"
trap 'rm -rf "$work"' EXIT

. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# make_repository DIR FILE...: a repository with one commit holding FILEs and a
# CMakeLists.txt; prints the commit.
make_repository() {
    local directory="$1"
    shift
    git_quiet init "$directory"
    touch "$directory/CMakeLists.txt"
    local file
    for file in "$@"; do
        mkdir -p "$directory/$(dirname "$file")"
        echo "$file" >"$directory/$file"
    done
    git_quiet -C "$directory" add -A
    git_quiet -C "$directory" commit -m tree
    git -C "$directory" rev-parse HEAD
}

library="$work/library"
submodule_commit="$(make_repository "$library" include/library.h)"
other_commit="$(make_repository "$work/unrelated" unrelated.txt)"

# A parent whose tree records the library as its submodule "lib".
parent="$work/parent"
make_repository "$parent" marker/file >/dev/null
git_quiet -C "$parent" update-index --add --cacheinfo "160000,$submodule_commit,lib"
git_quiet -C "$parent" commit -m "library as a submodule"
parent_commit="$(git -C "$parent" rev-parse HEAD)"

# run_resolve [VARIABLE=VALUE]...: sources the script in a fresh shell with a
# pin for the parent and resolves it; stdout and stderr go to files.
run_resolve() {
    env "$@" bash -c '
        . "$0"
        pin_label="Test tree 1.0"; pin_folder=TestTree
        pin_commit="$PARENT_COMMIT"; pin_marker=marker/file
        pin_source_variable=TEST_TREE_SOURCE; pin_repository_variable=TEST_TREE_REPOSITORY
        pin_repository="${TEST_TREE_REPOSITORY:-$PARENT}"
        pin_submodules=("lib ${SUBMODULE_NAME:-library} $SUBMODULE_COMMIT TEST_LIBRARY_REPOSITORY")
        third_party_resolve tester' "$script" >"$work/out" 2>"$work/err"
}

common=(PARENT="$parent" PARENT_COMMIT="$parent_commit" SUBMODULE_COMMIT="$submodule_commit"
        NIGHTWELL_SHARED_THIRD_PARTY="$work/shared" NIGHTWELL_THIRD_PARTY_FETCHED="$work/fetched"
        TEST_LIBRARY_REPOSITORY="$library")

# --- A fetch from the repositories, checked and then reused.
check "a fetch from the repository succeeds" run_resolve "${common[@]}"
check "it prints where the fetched tree is" test "$(cat "$work/out")" = "$work/fetched/TestTree"
check "the tree is at the pinned commit" test "$(git -C "$work/fetched/TestTree" rev-parse HEAD)" = "$parent_commit"
check "the submodule is at the recorded commit" test "$(git -C "$work/fetched/TestTree/lib" rev-parse HEAD)" = "$submodule_commit"
check "the submodule's files are there" test -f "$work/fetched/TestTree/lib/include/library.h"
check "no partial tree is left" test ! -e "$work/fetched/TestTree.partial"

mv "$parent" "$parent.away"
check "a fetched tree is reused without the repository" run_resolve "${common[@]}"
check "the reused tree is the fetched one" test "$(cat "$work/out")" = "$work/fetched/TestTree"
mv "$parent.away" "$parent"

# --- Which tree wins: a named tree, then the shared copy, then a fetch.
named="$work/named"
mkdir -p "$named/marker" "$work/shared/TestTree/marker"
touch "$named/CMakeLists.txt" "$named/marker/file" "$work/shared/TestTree/CMakeLists.txt" "$work/shared/TestTree/marker/file"
check "the shared copy wins over a fetched tree" run_resolve "${common[@]}"
check "the shared copy's path is printed" test "$(cat "$work/out")" = "$(cd "$work/shared/TestTree" && pwd)"
check "a named tree wins over the shared copy" run_resolve "${common[@]}" TEST_TREE_SOURCE="$named"
check "the named tree's path is printed" test "$(cat "$work/out")" = "$named"
check "a named folder that is no such tree is refused" fails run_resolve "${common[@]}" TEST_TREE_SOURCE="$work/unrelated"
check "the refusal names the variable" grep -q "TEST_TREE_SOURCE=$work/unrelated is no Test tree 1.0 source tree" "$work/err"
rm -rf "$work/shared"

# --- Fetches that must fail, each leaving nothing a later run would take.
# refused_by RUN FOLDER LABEL VARIABLES NAME EXPECTED-TEXT VARIABLE=VALUE...:
# RUN (run_tree or run_parts) fails, prints no tree, says on one line that
# LABEL is missing and which VARIABLES provide it, keeps EXPECTED-TEXT in the
# log, and leaves nothing in FOLDER of the fetch folder.
refused_by() {
    local run="$1" folder="$2" label="$3" variables="$4" name="$5" expected="$6"
    shift 6
    local fetched="$work/fetched-$name"
    check "$name: refused" fails "$run" NIGHTWELL_THIRD_PARTY_FETCHED="$fetched" "$@"
    check "$name: nothing printed as a tree" test ! -s "$work/out"
    check "$name: one line says what is missing" test "$(grep -c "tester: $label is missing" "$work/err")" -eq 1
    check "$name: the line names the variables" grep -q "set $variables to a mirror" "$work/err"
    check "$name: the reason is kept in the log" grep -q "$expected" "$fetched/$folder.fetch.log"
    check "$name: no tree left behind" test ! -e "$fetched/$folder" -a ! -e "$fetched/$folder.partial"
}
run_tree() { run_resolve "${common[@]}" "$@"; }
refused() {
    refused_by run_tree TestTree "Test tree 1.0" "TEST_TREE_SOURCE to a source tree or TEST_TREE_REPOSITORY" "$@"
}

refused offline "fatal" TEST_TREE_REPOSITORY="$work/no-such-repository"
refused wrong-repository "$parent_commit" TEST_TREE_REPOSITORY="$work/unrelated"
refused submodule-missing "$submodule_commit" TEST_LIBRARY_REPOSITORY="$work/unrelated"
refused submodule-pin-disagrees "records lib at '$submodule_commit', not $other_commit" SUBMODULE_COMMIT="$other_commit" TEST_LIBRARY_REPOSITORY="$work/unrelated"

# --- A submodule pinned with an address of its own is fetched from there when
# no variable names a mirror; the variable still wins over the address.
beside=(PARENT="$parent" PARENT_COMMIT="$parent_commit" SUBMODULE_COMMIT="$submodule_commit"
        NIGHTWELL_SHARED_THIRD_PARTY="$work/shared")
check "a submodule's own address is fetched" run_resolve "${beside[@]}" \
    NIGHTWELL_THIRD_PARTY_FETCHED="$work/fetched-address" SUBMODULE_NAME="file://$library"
check "the submodule fetched from its address is at the recorded commit" \
    test "$(git -C "$work/fetched-address/TestTree/lib" rev-parse HEAD)" = "$submodule_commit"
check "a mirror variable wins over the submodule's own address" fails run_resolve "${beside[@]}" \
    NIGHTWELL_THIRD_PARTY_FETCHED="$work/fetched-mirror" SUBMODULE_NAME="file://$library" \
    TEST_LIBRARY_REPOSITORY="$work/unrelated"

# --- A pin made of parts: a folder holding one folder of each of several
# repositories' commits (the whole tree, or one folder of it), without git's
# data, found by a top file other than CMakeLists.txt.
run_parts() {
    env "$@" bash -c '
        . "$0"
        pin_label="Parts 1.0"; pin_folder=Parts
        pin_parts=("whole-1.0 $LIBRARY $SUBMODULE_COMMIT TEST_WHOLE_REPOSITORY ."
                   "piece-1.0 $PARENT $PARENT_COMMIT TEST_PIECE_REPOSITORY ${PIECE_FOLDER:-marker}")
        pin_commit="$SUBMODULE_COMMIT+$PARENT_COMMIT"
        pin_top=whole-1.0/include/library.h; pin_marker=piece-1.0/file
        pin_source_variable=TEST_PARTS_SOURCE; pin_repository_variable="TEST_WHOLE_REPOSITORY or TEST_PIECE_REPOSITORY"
        pin_repository="the parts repositories"
        third_party_resolve tester' "$script" >"$work/out" 2>"$work/err"
}
parts=(LIBRARY="$library" PARENT="$parent" PARENT_COMMIT="$parent_commit" SUBMODULE_COMMIT="$submodule_commit"
       NIGHTWELL_SHARED_THIRD_PARTY="$work/shared-parts" NIGHTWELL_THIRD_PARTY_FETCHED="$work/fetched-parts")
check "parts: a fetch of every part succeeds" run_parts "${parts[@]}"
check "parts: it prints where the folder is" test "$(cat "$work/out")" = "$work/fetched-parts/Parts"
check "parts: a whole tree is a part" test -f "$work/fetched-parts/Parts/whole-1.0/include/library.h"
check "parts: one folder of a tree is a part" test -f "$work/fetched-parts/Parts/piece-1.0/file"
check "parts: only that folder of its tree" test ! -e "$work/fetched-parts/Parts/piece-1.0/CMakeLists.txt"
check "parts: no git data is kept" test -z "$(find "$work/fetched-parts/Parts" -name .git)"
check "parts: no checkout is left" test ! -e "$work/fetched-parts/Parts/.checkout" -a ! -e "$work/fetched-parts/Parts.partial"
mv "$library" "$library.away"
check "parts: the fetched folder is reused without the repositories" run_parts "${parts[@]}"
check "parts: the reused folder is the fetched one" test "$(cat "$work/out")" = "$work/fetched-parts/Parts"
mv "$library.away" "$library"

mkdir -p "$work/shared-parts/Parts/whole-1.0/include" "$work/shared-parts/Parts/piece-1.0"
touch "$work/shared-parts/Parts/whole-1.0/include/library.h" "$work/shared-parts/Parts/piece-1.0/file"
check "parts: a shared copy without a CMakeLists.txt is found by its top file" run_parts "${parts[@]}"
check "parts: the shared copy's path is printed" test "$(cat "$work/out")" = "$(cd "$work/shared-parts/Parts" && pwd)"
rm -rf "$work/shared-parts"

# parts_refused NAME EXPECTED-TEXT VARIABLE=VALUE...: as refused, for parts,
# whose line names every part's commit.
run_parts_of() { run_parts "${parts[@]}" "$@"; }
parts_refused() {
    refused_by run_parts_of Parts "Parts 1.0" \
        "TEST_PARTS_SOURCE to a source tree or TEST_WHOLE_REPOSITORY or TEST_PIECE_REPOSITORY" "parts-$1" "${@:2}"
    check "parts-$1: the line names the commits" grep -q "the commits $submodule_commit, $parent_commit could not be fetched" "$work/err"
}
parts_refused second-offline "fatal" TEST_PIECE_REPOSITORY="$work/no-such-repository"
parts_refused folder-missing "has no folder nowhere" PIECE_FOLDER=nowhere
check "parts: a mirror variable wins over a part's repository" run_parts "${parts[@]}" \
    NIGHTWELL_THIRD_PARTY_FETCHED="$work/fetched-parts-mirror" LIBRARY="$work/no-such-repository" TEST_WHOLE_REPOSITORY="$library"

# --- A pin of files: a folder holding some files of one commit of a
# repository, each put where the pin says, and nothing else of the tree.
files_tree="$work/files-tree"
files_commit="$(make_repository "$files_tree" top/LICENCE deep/include/one.h deep/include/two.h deep/include/unused.h)"
run_files() {
    env "$@" bash -c '
        . "$0"
        pin_label="Files 1.0"; pin_folder=Files
        pin_commit="$FILES_COMMIT"; pin_repository="${TEST_FILES_REPOSITORY:-$FILES_TREE}"
        pin_files=("top/LICENCE LICENCE" "deep/include/one.h include/one.h" "${SECOND_FILE:-deep/include/two.h} include/two.h")
        pin_top=include/one.h; pin_marker=include/two.h
        pin_source_variable=TEST_FILES_SOURCE; pin_repository_variable=TEST_FILES_REPOSITORY
        third_party_resolve tester' "$script" >"$work/out" 2>"$work/err"
}
files=(FILES_TREE="$files_tree" FILES_COMMIT="$files_commit"
       NIGHTWELL_SHARED_THIRD_PARTY="$work/shared-files" NIGHTWELL_THIRD_PARTY_FETCHED="$work/fetched-files")
check "files: a fetch of the files succeeds" run_files "${files[@]}"
check "files: it prints where the folder is" test "$(cat "$work/out")" = "$work/fetched-files/Files"
check "files: each file is where the pin puts it" \
    test "$(cat "$work/fetched-files/Files/LICENCE" "$work/fetched-files/Files/include/one.h" "$work/fetched-files/Files/include/two.h")" = \
         "$(printf 'top/LICENCE\ndeep/include/one.h\ndeep/include/two.h')"
check "files: nothing else of the tree is kept" \
    test "$(cd "$work/fetched-files/Files" && find . -type f ! -name .nightwell-pinned-commit | sort | paste -sd' ')" = "./LICENCE ./include/one.h ./include/two.h"
check "files: the folder records the commit" test "$(cat "$work/fetched-files/Files/.nightwell-pinned-commit")" = "$files_commit"
mv "$files_tree" "$files_tree.away"
check "files: the fetched folder is reused without the repository" run_files "${files[@]}"
mv "$files_tree.away" "$files_tree"
check "files: a file the commit lacks fails the fetch" fails run_files "${files[@]}" \
    NIGHTWELL_THIRD_PARTY_FETCHED="$work/fetched-files-missing" SECOND_FILE=deep/include/three.h
check "files: the failure names the file" grep -q "has no file deep/include/three.h" "$work/fetched-files-missing/Files.fetch.log"
check "files: nothing is left where the next run would take it" \
    test ! -e "$work/fetched-files-missing/Files" -a ! -e "$work/fetched-files-missing/Files.partial"

# --- A tree the project patches: a copy of the pinned tree with the patches
# of patches/NAME applied, at one path whatever the patches are.
project="$work/project"
mkdir -p "$project/scripts" "$project/patches/testtree"
cp "$script" "$project/scripts/third-party.sh"
patched_tree="$work/patched-tree"
patched_commit="$(make_repository "$patched_tree" src/one.c src/two.c)"
make_patch() {  # make_patch FILE OLD NEW: a patch of FILE's one line
    printf -- '--- a/%s\n+++ b/%s\n@@ -1 +1 @@\n-%s\n+%s\n' "$1" "$1" "$2" "$3"
}
run_patched() {
    env "$@" bash -c '
        . "$0"
        pin_label="Patched 1.0"; pin_folder=Patched; pin_commit="${PIN_COMMIT:-$PATCHED_COMMIT}"
        third_party_patched testtree "$TREE" tester' "$project/scripts/third-party.sh" >"$work/out" 2>"$work/err"
}
patched=(TREE="$patched_tree" PATCHED_COMMIT="$patched_commit" NIGHTWELL_THIRD_PARTY_FETCHED="$work/fetched-patched")
copy="$work/fetched-patched/patched/Patched"
make_patch src/one.c src/one.c patched-one >"$project/patches/testtree/0001-one.patch"
make_patch src/two.c src/two.c patched-two >"$project/patches/testtree/0002-two.patch"
check "patched: the patches apply" run_patched "${patched[@]}"
check "patched: it prints the copy's path" test "$(cat "$work/out")" = "$copy"
check "patched: every patch is applied, in name order" test "$(cat "$copy/src/one.c" "$copy/src/two.c")" = "$(printf 'patched-one\npatched-two')"
check "patched: the pinned tree is untouched" test "$(cat "$patched_tree/src/one.c")" = src/one.c
check "patched: the copy records the commit" test "$(cat "$copy/.nightwell-pinned-commit")" = "$patched_commit"
check "patched: the copy holds the patches it was made with" \
    cmp -s "$copy/.nightwell-patched" <(cat "$project/patches/testtree/0001-one.patch" "$project/patches/testtree/0002-two.patch")
echo stale >"$copy/src/marker-of-this-copy"
check "patched: the same patches reuse the copy" run_patched "${patched[@]}"
check "patched: the reused copy is the one made before" test -f "$copy/src/marker-of-this-copy"
touch -d '2001-01-01' "$patched_tree/src/two.c"
rm "$project/patches/testtree/0002-two.patch"
check "patched: other patches make the copy again" run_patched "${patched[@]}"
check "patched: at the same path" test "$(cat "$work/out")" = "$copy"
check "patched: without the dropped patch" test "$(cat "$copy/src/two.c")" = src/two.c
check "patched: a file whose patch was dropped is newer than the copy it replaced" \
    test "$copy/src/two.c" -nt "$patched_tree/src/two.c"
check "patched: nothing of the earlier copy stays" test ! -e "$copy/src/marker-of-this-copy"
make_patch src/two.c "not what the file says" anything >"$project/patches/testtree/0003-stale.patch"
check "patched: a patch that no longer applies fails" fails run_patched "${patched[@]}"
check "patched: the line names the patch" \
    grep -qx "tester: patches/testtree/0003-stale.patch no longer applies to Patched 1.0 at $patched_commit" "$work/err"
check "patched: no partial copy is left" test ! -e "$copy.partial"
rm "$project/patches/testtree/0003-stale.patch"
check "patched: a tree of another commit is refused" fails run_patched "${patched[@]}" PIN_COMMIT="$other_commit"
check "patched: the refusal names both commits" grep -q "are for Patched 1.0 at commit $other_commit, but $patched_tree is $patched_commit" "$work/err"

# --- A submodule's default repository sits beside its parent's, as git has it.
. "$script"
check "sibling of a .git address" test "$(third_party_sibling https://example.invalid/owner/sdk.git base)" = "https://example.invalid/owner/base.git"
check "sibling of a plain path" test "$(third_party_sibling /mirrors/sdk base)" = "/mirrors/base"

# --- The pins are read from the pins file, field by field, as CMake reads them.
pins="$(dirname "$script")/../cmake/third-party-pins.tsv"
names=()
while IFS=$'\t' read -r name _; do names+=("$name"); done < <(grep -v '^#' "$pins")
check "the pins file holds pins" test "${#names[@]}" -ge 9
# pin_fields NAME: the fields a shell gets for NAME, one a line.
pin_fields() {
    bash -c '. "$0" && third_party_pin "$1" &&
        printf "%s\n" "$pin_label" "$pin_folder" "$pin_commit" "$pin_source_variable" "$pin_top" "$pin_marker"' "$script" "$1"
}
# cmake_fields NAME: the same fields as CMake's nightwell_third_party_pin reads them.
printf '%s\n' 'set(PROJECT_SOURCE_DIR "${TOP}")' 'include("${TOP}/cmake/NightwellThirdPartyPins.cmake")' \
    'nightwell_third_party_pin(${NAME} pin)' \
    'foreach(field LABEL FOLDER COMMIT SOURCE_VARIABLE TOP MARKER)' '    message("${pin_${field}}")' 'endforeach()' >"$work/pin.cmake"
cmake_fields() { cmake -DTOP="$(dirname "$pins")/.." -DNAME="$1" -P "$work/pin.cmake" 2>&1; }
shared_copies="$(dirname "$script")/../../shared/third_party"
for name in "${names[@]}"; do
    check "$name: the shell reads the pin" pin_fields "$name" >/dev/null
    # A folder of parts has its commit from the parts, which only the shell
    # knows; its line in the file says -.
    check "$name: CMake reads the same fields" \
        cmp -s <(pin_fields "$name" | awk 'NR == 3 && /\+/ { $0 = "-" } { print }') <(cmake_fields "$name")
    mapfile -t fields < <(pin_fields "$name")
    # The team's copies and their README were made apart from the pins
    # file: the pinned folder must be a copy of the pinned tree, and the
    # README must name the pinned commit for it.
    if [ -f "$shared_copies/README.md" ] && [ -d "$shared_copies/${fields[1]}" ]; then
        check "$name: the team's copy has the top file and the marker" \
            test -f "$shared_copies/${fields[1]}/${fields[4]}" -a -e "$shared_copies/${fields[1]}/${fields[5]}"
        case "${fields[2]}" in
            *+*) ;; # a folder of parts: each part's commit is its own
            *) check "$name: the team's README names the pinned commit" \
                   grep -qF "| \`${fields[1]}\` |" <(grep -F "${fields[2]}" "$shared_copies/README.md") ;;
        esac
    fi
done
check "a pin the file does not hold is refused" fails pin_fields no-such-pin 2>/dev/null
check "CMake refuses it too" fails cmake -DTOP="$(dirname "$pins")/.." -DNAME=no-such-pin -P "$work/pin.cmake" >/dev/null 2>&1
# A pins file with a line short of a field, or with a field too many.
short_pins="$work/short-pins.tsv"
grep -v '^#' "$pins" | awk -F '\t' -v OFS='\t' '$1 == "juce8" { NF = 8 } $1 == "pluginval" { $10 = "extra" } { print }' >"$short_pins"
for name in juce8 pluginval; do
    bash -c '. "$0" && third_party_pins="$2" && third_party_pin "$1"' "$script" "$name" "$short_pins" >/dev/null 2>"$work/err"
    check "$name: a line without its nine fields is refused" test $? -eq 2
    check "$name: the refusal names the line" grep -q "the line of '$name' in $short_pins does not hold the nine fields" "$work/err"
done

report
