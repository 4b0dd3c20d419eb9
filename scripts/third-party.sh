# SPDX-License-Identifier: GPL-3.0-or-later
# The upstream source trees the build legs and the test tools need besides
# Debian's JUCE, each pinned to one upstream commit. Sourced by the scripts:
#
#   . "$root/scripts/third-party.sh"
#   juce8="$(third_party_source juce8 "build-windows")" || exit 1
#
# third_party_source NAME WHO prints the path of NAME's source tree, looking
#  1. at the variable that names a source tree (NIGHTWELL_*_SOURCE below),
#  2. at the team's copy in ../shared/third_party/ beside the repository,
#  3. at an earlier fetch in build-deps/ that is at the pinned commit,
#  4. and otherwise fetching the pinned commit from its repository (upstream,
#     or the mirror a NIGHTWELL_*_REPOSITORY variable names) into build-deps/.
# A tree the project patches (patches/NAME/*.patch, each hunk's reason in
# patches/NAME/README.md) is printed as a patched copy in build-deps/patched/,
# made only from the pinned commit; a patch that no longer applies stops the
# build with one line naming it.
# A fetched tree is checked against the pinned commit, and so is each of the
# VST3 SDK's submodules against the commit the SDK's own tree records for it.
# When none of this gives a tree it prints one line naming what is missing and
# the variables that provide it, and fails.
#
# The pins themselves are data, one line each in cmake/third-party-pins.tsv
# (which CMake reads too): NAME, the release, the folder, the commit, the
# upstream repository, the variable naming a source tree and the one naming a
# mirror, and the files that tell the tree from another.
#
# The SDK's submodules come from the repositories beside the SDK's (as git
# resolves their relative addresses), or from NIGHTWELL_VST3_BASE_REPOSITORY,
# NIGHTWELL_VST3_PLUGINTERFACES_REPOSITORY, NIGHTWELL_VST3_PUBLIC_SDK_REPOSITORY
# and NIGHTWELL_VST3_CMAKE_REPOSITORY. The CLAP trees' submodules come from
# their upstream repositories, or from NIGHTWELL_CLAP_REPOSITORY (the CLAP
# headers, in both), NIGHTWELL_CLAP_HELPERS_REPOSITORY and
# NIGHTWELL_JSONCPP_REPOSITORY. The folder of the four crates clap-validator
# needs beside Debian's is put together from one commit of each crate's
# repository, or of NIGHTWELL_CLAP_SYS_REPOSITORY,
# NIGHTWELL_LOG_PANICS_REPOSITORY and NIGHTWELL_SERDE_WITH_REPOSITORY. The
# folder of newer mingw-w64 headers is ten files of one commit of mingw-w64
# (with its licence files), not the whole tree.

third_party_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
third_party_shared="${NIGHTWELL_SHARED_THIRD_PARTY:-$third_party_root/../shared/third_party}"
third_party_fetched="${NIGHTWELL_THIRD_PARTY_FETCHED:-$third_party_root/build-deps}"

third_party_pins="$third_party_root/cmake/third-party-pins.tsv"

# The files of mingw-w64 13.0.0 the Windows build of JUCE 8 needs besides
# Debian's MinGW-w64 10: Direct2D 1.2/1.3 and UI Automation, and the licence
# files; each as the path in mingw-w64's tree and the path in the folder.
third_party_mingwheaders_files=(
    "COPYING COPYING"
    "DISCLAIMER DISCLAIMER"
    "DISCLAIMER.PD DISCLAIMER.PD"
)
for header in d2d1_2.h d2d1_2helper.h d2d1_3.h d2d1_3helper.h d2d1effects_1.h d2d1effects_2.h d2d1svg.h \
              uiautomationcore.h uiautomationclient.h uiautomationcoreapi.h; do
    third_party_mingwheaders_files+=("mingw-w64-headers/include/$header include/$header")
done
unset header

# The SDK's submodules the validator needs, with the commits of tag
# v3.7.14_build_55; the documentation, tutorials and VSTGUI are left out.
third_party_vst3sdk_submodules=(
    "base vst3_base 823de87a7aa5752c1eca9c33e2015f160fb8642e NIGHTWELL_VST3_BASE_REPOSITORY"
    "cmake vst3_cmake 0d646538203721ab9d036f9ef1d650de19302d84 NIGHTWELL_VST3_CMAKE_REPOSITORY"
    "pluginterfaces vst3_pluginterfaces dd77488d3dc329c484b5dfb47af9383356e4c0cc NIGHTWELL_VST3_PLUGINTERFACES_REPOSITORY"
    "public.sdk vst3_public_sdk b8931a07a48c090e6c833bb36d65e4e878b8cc5f NIGHTWELL_VST3_PUBLIC_SDK_REPOSITORY"
)

# The CLAP trees' submodules, at the commits their trees record: CLAP 1.2.7
# and its helpers for the plug-in, CLAP 1.2.10 and jsoncpp for clap-info. A
# second field holding an address is the submodule's own repository; a bare
# name is the repository of that name beside the parent's.
third_party_clapjuce_submodules=(
    "clap-libs/clap clap 29ffcc273be7c7c651f6c9953b99e69700e2387a NIGHTWELL_CLAP_REPOSITORY"
    "clap-libs/clap-helpers clap-helpers a61bcdf0ecc2c8db1e80bfe8bf9cb7e8d9fd2bbc NIGHTWELL_CLAP_HELPERS_REPOSITORY"
)
third_party_clapinfo_submodules=(
    "libs/clap clap 195b42a004144fab0b3cf95e9c067187d15365b7 NIGHTWELL_CLAP_REPOSITORY"
    "libs/jsoncpp https://github.com/open-source-parsers/jsoncpp.git 42e892d96e47b1f6e29844cc705e148ec4856448 NIGHTWELL_JSONCPP_REPOSITORY"
)

# The crates of clap-validator's that Debian 12 does not package, each a
# folder of the crates tree: the folder, its repository, the commit (the
# crate's release tag, or the revision clap-validator pins), the variable
# naming a mirror, and the crate's folder in that commit's tree.
third_party_clapcrates_parts=(
    "clap-sys-0.5.0 https://github.com/micahrj/clap-sys.git 25d7f53fdb6363ad63fbd80049cb7a42a97ac156 NIGHTWELL_CLAP_SYS_REPOSITORY ."
    "log-panics-2.1.0 https://github.com/sfackler/rust-log-panics.git e1b352b61c03a8a87cc647815d5eddb98829882f NIGHTWELL_LOG_PANICS_REPOSITORY ."
    "serde_with-1.14.0 https://github.com/jonasbb/serde_with.git 8c59954436b139b238dc23830946f04a3e331862 NIGHTWELL_SERDE_WITH_REPOSITORY serde_with"
    "serde_with_macros-1.5.2 https://github.com/jonasbb/serde_with.git c46454c20cd352d1fe08a69bfed7785657bb148b NIGHTWELL_SERDE_WITH_REPOSITORY serde_with_macros"
)

# third_party_pin NAME: sets the pin's fields (label folder commit repository
# source_variable repository_variable top marker submodules parts files) from
# NAME's line in the pins file and the lists named after it above
# (third_party_NAME_submodules, _parts, _files); fails for an unknown name or a
# line without its nine fields. A pin with parts is a folder made of other
# repositories' trees rather than one repository's: its commit field only
# tells a complete fetch from an older one.
third_party_pin() {
    local line upstream extra
    line="$(awk -F '\t' -v name="$1" '!/^#/ && $1 == name { print; exit }' "$third_party_pins" 2>/dev/null)"
    if [ -z "$line" ]; then
        echo "third-party: unknown source '$1'" >&2
        return 2
    fi
    IFS=$'\t' read -r _ pin_label pin_folder pin_commit upstream pin_source_variable pin_repository_variable \
        pin_top pin_marker extra <<<"$line"
    if [ -z "$pin_marker" ] || [ -n "$extra" ]; then
        echo "third-party: the line of '$1' in $third_party_pins does not hold the nine fields" >&2
        return 2
    fi
    local list
    for list in submodules parts files; do
        local -n pin_list="pin_$list"
        if declare -p "third_party_$1_$list" >/dev/null 2>&1; then
            local -n named_list="third_party_$1_$list"
            pin_list=("${named_list[@]}")
            unset -n named_list
        else
            pin_list=("")
        fi
        unset -n pin_list
    done
    if [ "$upstream" = - ]; then
        pin_commit="$(printf '%s\n' "${pin_parts[@]}" | awk '{ print $3 }' | paste -sd+)"
        pin_repository="the crates' repositories"
    else
        pin_repository="${!pin_repository_variable:-$upstream}"
    fi
}

# third_party_is_tree DIR: DIR holds the pinned tree's top build file and the
# file or folder that tells this tree from another.
third_party_is_tree() {
    [ -f "$1/${pin_top:-CMakeLists.txt}" ] && [ -e "$1/$pin_marker" ]
}

# third_party_sibling URL NAME: the repository NAME beside URL, as git resolves
# a submodule's relative address "../NAME".
third_party_sibling() {
    local url="${1%/}"
    url="${url%.git}"
    local suffix=""
    case "$1" in *.git|*.git/) suffix=.git ;; esac
    echo "${url%/*}/$2$suffix"
}

# third_party_fetch_commit DIR REPOSITORY COMMIT: DIR becomes a checkout of
# COMMIT fetched alone from REPOSITORY; fails when it cannot be fetched or is
# not that commit.
third_party_fetch_commit() {
    local directory="$1" repository="$2" commit="$3"
    git init -q "$directory" &&
        git -C "$directory" fetch -q --depth 1 "$repository" "$commit" &&
        git -C "$directory" -c advice.detachedHead=false checkout -q --detach FETCH_HEAD &&
        [ "$(git -C "$directory" rev-parse HEAD)" = "$commit" ]
}

# third_party_fetch: fetches the pinned tree into build-deps/; a partly
# fetched tree is never left where the next run would take it.
third_party_fetch() {
    local destination="$third_party_fetched/$pin_folder"
    local partial="$destination.partial"
    rm -rf "$partial"
    mkdir -p "$third_party_fetched"
    if [ -n "${pin_parts[0]:-}" ]; then
        third_party_fetch_parts "$partial" || return 1
    elif [ -n "${pin_files[0]:-}" ]; then
        third_party_fetch_files "$partial" || return 1
    else
        third_party_fetch_commit "$partial" "$pin_repository" "$pin_commit" || return 1
    fi

    local entry path name commit variable recorded repository
    for entry in "${pin_submodules[@]}"; do
        [ -n "$entry" ] || continue
        read -r path name commit variable <<<"$entry"
        # The tree records each submodule's commit; a pin that disagrees
        # with it would build a tree that never existed.
        recorded="$(git -C "$partial" ls-tree HEAD "$path" | awk '{ print $3 }')"
        if [ "$recorded" != "$commit" ]; then
            echo "third-party: $pin_label at $pin_commit records $path at '$recorded', not $commit" >&2
            return 1
        fi
        case "$name" in
            *://*) repository="${!variable:-$name}" ;;
            *) repository="${!variable:-$(third_party_sibling "$pin_repository" "$name")}" ;;
        esac
        rm -rf "${partial:?}/$path"
        third_party_fetch_commit "$partial/$path" "$repository" "$commit" || return 1
    done

    echo "$pin_commit" >"$partial/.nightwell-pinned-commit"
    rm -rf "$destination"
    mv "$partial" "$destination"
}

# third_party_fetch_parts DIR: DIR becomes a folder holding each of the pin's
# parts, the part's folder of one commit of its repository, without git's data.
third_party_fetch_parts() {
    local directory="$1" checkout="$1/.checkout" entry folder repository commit variable subfolder
    mkdir -p "$directory"
    for entry in "${pin_parts[@]}"; do
        read -r folder repository commit variable subfolder <<<"$entry"
        repository="${!variable:-$repository}"
        rm -rf "$checkout"
        third_party_fetch_commit "$checkout" "$repository" "$commit" || return 1
        rm -rf "$checkout/.git"
        if [ ! -d "$checkout/$subfolder" ]; then
            echo "third-party: $repository at $commit has no folder $subfolder" >&2
            return 1
        fi
        if [ "$subfolder" = . ]; then
            mv "$checkout" "$directory/$folder"
        else
            mv "$checkout/$subfolder" "$directory/$folder"
        fi
    done
    rm -rf "$checkout"
}

# third_party_fetch_files DIR: DIR becomes a folder holding the pin's files,
# taken from one commit of its repository, without git's data.
third_party_fetch_files() {
    local directory="$1" checkout="$1/.checkout" entry from to
    mkdir -p "$directory"
    third_party_fetch_commit "$checkout" "$pin_repository" "$pin_commit" || return 1
    for entry in "${pin_files[@]}"; do
        read -r from to <<<"$entry"
        if [ ! -f "$checkout/$from" ]; then
            echo "third-party: $pin_repository at $pin_commit has no file $from" >&2
            return 1
        fi
        mkdir -p "$(dirname "$directory/$to")"
        cp "$checkout/$from" "$directory/$to"
    done
    rm -rf "$checkout"
}

third_party_source() {
    third_party_pin "$1" || return 2
    local tree
    tree="$(third_party_resolve "${2:-third-party}")" || return 1
    if compgen -G "$third_party_root/patches/$1/*.patch" >/dev/null; then
        third_party_patched "$1" "$tree" "${2:-third-party}"
    else
        echo "$tree"
    fi
}

# third_party_commit_of TREE: the commit TREE is a checkout of, as far as it
# says: its git data, the stamp of a fetch, or its row in the team's README
# (whose copies carry no git data); empty when it says nothing.
third_party_commit_of() {
    local tree="$1"
    if [ -e "$tree/.git" ]; then
        git -C "$tree" rev-parse HEAD 2>/dev/null
    elif [ -f "$tree/.nightwell-pinned-commit" ]; then
        cat "$tree/.nightwell-pinned-commit"
    elif [ "$(cd "$tree/.." && pwd)" = "$(cd "$third_party_shared" 2>/dev/null && pwd)" ]; then
        grep -F "| \`$pin_folder\` |" "$third_party_shared/README.md" 2>/dev/null |
            grep -o "$pin_commit" | head -n 1
    fi
}

# third_party_patched NAME TREE WHO: prints a copy of TREE in build-deps/ with
# the project's patches for NAME applied (patches/NAME/*.patch, in name
# order; patches/NAME/README.md gives each hunk's reason). The tree must be
# the pinned commit, and each patch must apply whole: otherwise one line says
# which, and it fails. The copy's path is the same whatever the patches are
# (build folders keep the path of the framework they were configured with);
# its .nightwell-patched file holds the patches it was made with, one after
# the other, and a copy made with other patches is made again.
third_party_patched() {
    local name="$1" tree="$2" who="$3"
    local commit
    commit="$(third_party_commit_of "$tree")"
    if [ "$commit" != "$pin_commit" ]; then
        echo "$who: the patches in patches/$name are for $pin_label at commit $pin_commit, but $tree is ${commit:-of an unknown commit}" >&2
        return 1
    fi
    local destination="$third_party_fetched/patched/$pin_folder"
    if [ "$(cat "$destination/.nightwell-pinned-commit" 2>/dev/null)" = "$pin_commit" ] &&
       cmp -s "$destination/.nightwell-patched" <(cat "$third_party_root/patches/$name"/*.patch); then
        echo "$destination"
        return 0
    fi
    local partial="$destination.partial" patch
    rm -rf "$partial"
    mkdir -p "$third_party_fetched/patched"
    # New times on every file: a file whose patch was dropped must look
    # changed to the build, although its content is older.
    cp -R "$tree" "$partial"
    chmod -R u+w "$partial"
    for patch in "$third_party_root/patches/$name"/*.patch; do
        if ! patch -d "$partial" -p1 --forward --batch --silent --no-backup-if-mismatch <"$patch" >/dev/null 2>&1; then
            rm -rf "$partial"
            echo "$who: patches/$name/$(basename "$patch") no longer applies to $pin_label at $pin_commit" >&2
            return 1
        fi
    done
    echo "$pin_commit" >"$partial/.nightwell-pinned-commit"
    # The patches themselves, so that a build given this copy can tell it
    # from a copy made with other patches (plugin/clap/CMakeLists.txt).
    cat "$third_party_root/patches/$name"/*.patch >"$partial/.nightwell-patched"
    rm -rf "$destination"
    mv "$partial" "$destination"
    # Copies named after their patch sets, as earlier scripts made them.
    find "$third_party_fetched/patched" -mindepth 1 -maxdepth 1 -name "$pin_folder-*" -exec rm -rf {} +
    echo "$destination"
}

# third_party_resolve WHO: third_party_source for the pin third_party_pin set.
third_party_resolve() {
    local who="$1"
    local named="${!pin_source_variable:-}"
    if [ -n "$named" ]; then
        if third_party_is_tree "$named"; then
            (cd "$named" && pwd)
            return 0
        fi
        echo "$who: $pin_source_variable=$named is no $pin_label source tree" >&2
        return 1
    fi

    if third_party_is_tree "$third_party_shared/$pin_folder"; then
        (cd "$third_party_shared/$pin_folder" && pwd)
        return 0
    fi

    local fetched="$third_party_fetched/$pin_folder"
    if third_party_is_tree "$fetched" &&
       [ "$(cat "$fetched/.nightwell-pinned-commit" 2>/dev/null)" = "$pin_commit" ]; then
        echo "$fetched"
        return 0
    fi

    local log="$third_party_fetched/$pin_folder.fetch.log" wanted="commit $pin_commit"
    [ -z "${pin_parts[0]:-}" ] || wanted="the commits ${pin_commit//+/, }"
    mkdir -p "$third_party_fetched"
    echo "$who: fetching $pin_label ($wanted) from $pin_repository" >&2
    if ! command -v git >/dev/null 2>&1 || ! third_party_fetch >"$log" 2>&1; then
        rm -rf "$fetched.partial"
        echo "$who: $pin_label is missing: no copy in $third_party_shared/$pin_folder, $pin_source_variable names no source tree, and $wanted could not be fetched from $pin_repository (set $pin_source_variable to a source tree or $pin_repository_variable to a mirror; git's output is in $log)" >&2
        return 1
    fi
    echo "$fetched"
}
