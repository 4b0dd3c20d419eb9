#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds clap-validator 0.3.2 offline, from its pinned source tree, against
# the Rust crates Debian packages (librust-*-dev, in /usr/share/cargo/registry)
# and four crates Debian lacks (the pinned clap-validator-crates tree), with a
# stand-in for midi-consts beside this script.
#
# Usage: build.sh SOURCE CRATES BUILD OUTPUT
#   SOURCE  the clap-validator source tree
#   CRATES  the folder holding clap-sys-0.5.0, log-panics-2.1.0,
#           serde_with-1.14.0 and serde_with_macros-1.5.2
#   BUILD   a build folder of its own, kept between runs: a warm run only
#           checks that nothing changed
#   OUTPUT  where the program goes
#
# Nothing in SOURCE or CRATES is changed: cargo builds copies in BUILD whose
# Cargo.toml files ask for what Debian has (the versions clap-validator wants
# are newer than Debian 12's, yet their interfaces are the ones it uses).
#
# The compiler: Debian's rustc-web and cargo-web, /usr/bin/rustc and cargo
# (scripts/install-deps.sh installs them with the test tools), the same on
# every machine the archive serves whatever the user and PATH; on a machine
# without them, a cargo and rustc of at least 1.64 (the first to have
# std::ffi::c_char, which clap-sys uses) on PATH or in ~/.cargo/bin. Debian's
# own rustc 1.63 is too old.
set -euo pipefail

[ $# -eq 4 ] || { sed -n '2,13p' "$0" >&2; exit 2; }
source="$(cd "$1" && pwd)"
crates="$(cd "$2" && pwd)"
mkdir -p "$3"
build="$(cd "$3" && pwd)"
output="$4"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
debian_registry=/usr/share/cargo/registry

fail() { echo "clap-validator: $*" >&2; exit 1; }

# rust_minor RUSTC: the minor version of a Rust 1.x compiler, or nothing.
rust_minor() {
    { "$1" --version 2>/dev/null || true; } | sed -n 's/^rustc 1\.\([0-9][0-9]*\)\..*/\1/p'
}

cargo="" rustc=""
for pair in "/usr/bin/cargo /usr/bin/rustc" \
            "$(command -v cargo || true) $(command -v rustc || true)" \
            "$HOME/.cargo/bin/cargo $HOME/.cargo/bin/rustc"; do
    read -r candidate_cargo candidate_rustc <<<"$pair" || true
    [ -n "$candidate_rustc" ] && [ -x "$candidate_cargo" ] && [ -x "$candidate_rustc" ] || continue
    minor="$(rust_minor "$candidate_rustc")"
    if [ -n "$minor" ] && [ "$minor" -ge 64 ]; then
        cargo="$candidate_cargo" rustc="$candidate_rustc"
        break
    fi
done
[ -n "$cargo" ] || fail "no Rust compiler of 1.64 or newer (scripts/install-deps.sh test installs Debian's rustc-web and cargo-web)"
[ -d "$debian_registry" ] || fail "no Debian crates in $debian_registry (scripts/install-deps.sh test installs them)"

# copy_tree FROM TO [FILE...]: TO becomes FROM's files without its Cargo.toml,
# its Cargo.lock and the FILEs (the ones patched below), their times kept, so
# that cargo sees an unchanged copy as unchanged.
copy_tree() {
    local from="$1" to="$2" file
    shift 2
    local excluded=(--exclude=./Cargo.toml --exclude=./Cargo.lock)
    for file in "$@"; do
        excluded+=("--exclude=./$file")
    done
    mkdir -p "$to"
    tar -C "$from" "${excluded[@]}" -cf - . | tar -C "$to" -xf -
}

# install_if_changed PATCHED DESTINATION: moves PATCHED to DESTINATION unless
# it holds that already, so that an unchanged file keeps its time.
install_if_changed() {
    if cmp -s "$1" "$2"; then
        rm -f "$1"
    else
        mv "$1" "$2"
    fi
}

# replace FILE FROM TO: FROM, which must be in FILE, becomes TO.
replace() {
    grep -qF -- "$2" "$1" || fail "'$2' is not in $1: the pinned tree changed"
    FROM="$2" TO="$3" perl -0pi -e 's/\Q$ENV{FROM}\E/$ENV{TO}/g' "$1"
}

# without_sections FILE HEADER...: FILE without the TOML tables these
# headers open (a header ending in '.' also drops the tables below it).
without_sections() {
    local file="$1"
    shift
    local IFS=$'\t'
    awk -v headers="$*" '
        BEGIN { n = split(headers, drop, "\t") }
        /^\[/ {
            skip = 0
            for (i = 1; i <= n; i++) {
                if ($0 == drop[i] || (drop[i] ~ /\.$/ && index($0, substr(drop[i], 1, length(drop[i]) - 1)) == 1)) skip = 1
            }
        }
        !skip' "$file" >"$file.cut"
    mv "$file.cut" "$file"
}

# The registry: every Debian crate linked in, and the added crates copied
# with manifests that need nothing Debian lacks (no dev-dependencies, tests
# or examples, which cargo would otherwise resolve too).
registry="$build/registry"
mkdir -p "$registry"
find "$registry" -maxdepth 1 -xtype l -delete
for crate in "$debian_registry"/*/; do
    crate="${crate%/}"
    [ -e "$registry/${crate##*/}" ] || ln -s "$crate" "$registry/${crate##*/}"
done

add_crate() {
    local from="$1" name="$2"
    local to="$registry/$name"
    [ -f "$from/Cargo.toml" ] || fail "no crate at $from"
    copy_tree "$from" "$to"
    cp "$from/Cargo.toml" "$to/Cargo.toml.patched"
    without_sections "$to/Cargo.toml.patched" '[dev-dependencies]' '[dev-dependencies.' '[[test]]' '[[example]]' '[[bench]]'
    shift 2
    while [ $# -ge 2 ]; do
        replace "$to/Cargo.toml.patched" "$1" "$2"
        shift 2
    done
    install_if_changed "$to/Cargo.toml.patched" "$to/Cargo.toml"
    # A directory registry lists each file's checksum; none is checked for
    # a crate added by hand.
    echo '{"package":null,"files":{}}' >"$to/.cargo-checksum.json"
}

add_crate "$crates/clap-sys-0.5.0" clap-sys-0.5.0
add_crate "$crates/log-panics-2.1.0" log-panics-2.1.0
add_crate "$crates/serde_with-1.14.0" serde_with-1.14.0 \
    'path = "../serde_with_macros", ' ''
add_crate "$crates/serde_with_macros-1.5.2" serde_with_macros-1.5.2 \
    'darling = "0.13.4"' 'darling = "0.14"'
add_crate "$here/midi-consts" midi-consts-0.1.0

# clap-validator itself, asking for the versions Debian 12 has; clap-sys as
# the released crate at the revision it pins (cargo-web builds no git
# dependencies), and the macOS-only dependency left out of this Linux build.
copy="$build/clap-validator"
state_test=src/tests/plugin/state.rs
copy_tree "$source" "$copy" "$state_test"
cp "$source/Cargo.toml" "$copy/Cargo.toml.patched"
without_sections "$copy/Cargo.toml.patched" "[target.'cfg(target_os = \"macos\")'.dependencies]"
manifest="$copy/Cargo.toml.patched"
replace "$manifest" 'either = "1.9.0"' 'either = "1.6"'
replace "$manifest" 'clap = { version = "4.1.8",' 'clap = { version = "4.0",'
replace "$manifest" 'clap-sys = { git = "https://github.com/micahrj/clap-sys.git", rev = "25d7f53fdb6363ad63fbd80049cb7a42a97ac156" }' 'clap-sys = "=0.5.0"'
replace "$manifest" 'strum = "0.24.1"' 'strum = "0.19"'
replace "$manifest" 'strum_macros = "0.24.1"' 'strum_macros = "0.19"'
replace "$manifest" 'textwrap = { version = "0.15.0",' 'textwrap = { version = "0.16",'
install_if_changed "$manifest" "$copy/Cargo.toml"

# One fix, as upstream's later code has it: the test that loads random bytes
# started from Ok and kept it whatever load() answered (Ok(()).or(...) stays
# Ok), so it warned about every plug-in, one that refuses the bytes too. It
# now warns only when a load succeeded.
cp "$source/$state_test" "$copy/$state_test.patched"
replace "$copy/$state_test.patched" 'let mut result = Ok(());' \
    'let mut result: Result<()> = Err(anyhow::anyhow!("no random state was loaded"));'
install_if_changed "$copy/$state_test.patched" "$copy/$state_test"

mkdir -p "$build/cargo-home"
cat >"$build/cargo-home/config.toml.new" <<EOF
[source.crates-io]
replace-with = "nightwell-offline"

[source.nightwell-offline]
directory = "$registry"

[net]
offline = true
EOF
install_if_changed "$build/cargo-home/config.toml.new" "$build/cargo-home/config.toml"

# The build folder's path stays out of the program; the upstream code's
# warnings are not this project's to fix, so they are not shown.
jobs=()
[ -z "${NIGHTWELL_JOBS:-}" ] || jobs=(-j "$NIGHTWELL_JOBS")
CARGO_HOME="$build/cargo-home" RUSTC="$rustc" RUSTFLAGS="--remap-path-prefix=$build=/build --cap-lints=allow" \
    "$cargo" build --release --offline --quiet "${jobs[@]}" \
        --manifest-path "$copy/Cargo.toml" --target-dir "$build/target"

mkdir -p "$(dirname "$output")"
cp -p "$build/target/release/clap-validator" "$output"
