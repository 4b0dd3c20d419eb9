#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package users get (the portable x86-64 build,
# scripts/build-portable.sh x64, in build-x64/), checks it with lintian and
# its dependencies (the C library, FreeType and libgcc_s only), installs it
# into this machine, checks the installed files with the programs users and hosts run,
# and removes it again. It changes the machine while it runs, so it needs root
# and is not part of the CTest suite; CI runs it after scripts/run-tests.sh.
#
# It refuses to start when the package, or any file it would install, is
# already on the machine (the test would replace it and then remove it), and
# it removes the package again on any failure.
#
# Usage: scripts/test-package.sh [BUILD_DIR]
#   BUILD_DIR  the test suite's build (default build/), whose clap-info checks
#              the installed CLAP
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
uri="https://kestrelmoor.com/plugins/nightwell"
vst3_bundle=/usr/lib/vst3/Nightwell_v0-1-1.vst3
lv2_bundle=/usr/lib/lv2/Nightwell.lv2
clap_module=/usr/lib/clap/Nightwell.clap
clap_info="$build/validators/bin/clap-info"
expected_files=(
    /usr/bin/nightwell-render
    "$vst3_bundle/Contents/x86_64-linux/Nightwell_v0-1-1.so"
    "$lv2_bundle/Nightwell.so"
    "$lv2_bundle/manifest.ttl"
    "$lv2_bundle/Nightwell.ttl"
    "$clap_module"
    /usr/share/doc/nightwell/copyright
    /usr/share/doc/nightwell/changelog.gz
    /usr/share/lintian/overrides/nightwell
)
start=$(date +%s)

step() { echo "== $* ($(( $(date +%s) - start )) s)"; }
fail() { echo "test-package: $*" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
    echo "test-package: installs a package into the machine and needs root; nothing was done." >&2
    exit 1
fi

"$root/scripts/install-deps.sh" build packaging

if dpkg-query -W -f='${Status}' nightwell 2>/dev/null | grep -q "installed"; then
    fail "the nightwell package is already installed; remove it first (the test installs and removes it)"
fi
for path in /usr/bin/nightwell-render "$vst3_bundle" "$lv2_bundle"; do
    [ ! -e "$path" ] || fail "$path already exists; the test would replace it and then remove it"
done

# Machine-wide places where the plug-in would make its data folder if it
# found none: the test must not leave one behind.
data_folders=(/usr/Kestrelmoor /opt/Kestrelmoor)
existing_data_folders=()
for folder in "${data_folders[@]}"; do
    [ ! -e "$folder" ] || existing_data_folders+=("$folder")
done

#------------------------------------------------------------------------------
step "building the portable package in build-x64/"
NIGHTWELL_JOBS="${NIGHTWELL_JOBS:-2}" "$root/scripts/build-portable.sh" x64
packages=("$root"/build-x64/release/nightwell_*_amd64.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || fail "the portable build made no single package in build-x64/release"
deb="${packages[0]}"
dpkg-deb --info "$deb"

step "lintian (errors fail the test; warnings and notes are listed)"
lintian --fail-on error "$deb" || fail "lintian reports errors"

step "the package's dependencies and files, and the zip beside it"
version="$(dpkg-deb -f "$deb" Version)"
bash "$root/tests/scripts/portable_release_test.sh" "$root/build-x64/release" "$version" x64

#------------------------------------------------------------------------------
work="$(mktemp -d "${TMPDIR:-/tmp}/nightwell-package.XXXXXX")"
installed=false
cleanup() {
    if [ "$installed" = true ]; then
        echo "test-package: removing the package after a failure" >&2
        apt-get purge -y -qq nightwell >/dev/null || dpkg --purge nightwell || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The programs below run as root: a home of their own, with the plug-in's data
# folder already in it, keeps them from creating one in a system folder.
home="$work/home"
mkdir -p "$home/.config/Kestrelmoor/Nightwell_v0-1-1/Presets"
isolated() { env -u LV2_PATH -u VST3_PATH -u CLAP_PATH HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" "$@"; }

step "installing $(basename "$deb")"
installed=true
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
dpkg-query -W -f='${Status}\n' nightwell | grep -q "install ok installed" || fail "the package is not installed"

step "files"
for file in "${expected_files[@]}"; do
    [ -f "$file" ] || fail "$file is missing"
done
dpkg -L nightwell > "$work/files"
while read -r path; do
    [ -d "$path" ] && continue
    printf '%s\n' "${expected_files[@]}" | grep -qxF "$path" || fail "the package installs $path, which is not on the list"
done < "$work/files"
echo "all ${#expected_files[@]} files where listed, and no others"

step "nightwell-render from /usr/bin"
[ "$(cd "$work" && isolated sh -c 'command -v nightwell-render')" = /usr/bin/nightwell-render ] || fail "nightwell-render is not found on PATH as /usr/bin/nightwell-render"
(cd "$work" && isolated nightwell-render --list-parameters) | tee "$work/parameters"
for id in Mix DelayMix OutputGain Delay Feedback Threshold Depth; do
    grep -q "^$id " "$work/parameters" || fail "nightwell-render --list-parameters does not list $id"
done

step "lilv finds the LV2 without LV2_PATH"
isolated lv2ls | grep -qxF "$uri" || fail "lv2ls does not list $uri"
isolated lv2info "$uri" > "$work/lv2info"
grep -qF "file://$lv2_bundle/" "$work/lv2info" || { cat "$work/lv2info"; fail "lv2info does not describe the bundle in $lv2_bundle"; }
echo "lv2ls lists $uri, in $lv2_bundle"

step "Ardour finds the VST3 in the system folder"
# Ardour lists a VST3 module from its default search path (no VST3_PATH)
# once its scanner has indexed the module into the user's cache.
isolated env LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner "$vst3_bundle"
cat > "$work/list.lua" <<'LUA'
if not create_session (arg[1], "list", 48000) then error ("cannot create a session") end
for p in ARDOUR.LuaAPI.list_plugins ():iter () do
	if p.type == ARDOUR.PluginType.VST3 then print ("vst3: " .. p.name .. " " .. p.path) end
end
close_session ()
LUA
(cd "$work" && isolated timeout 120 ardour7-lua "$work/list.lua" "$work/session") > "$work/ardour" 2>&1 || { cat "$work/ardour"; fail "ardour7-lua failed"; }
grep "^vst3: " "$work/ardour" || true
grep -qF "vst3: Nightwell_v0-1-1 $vst3_bundle/" "$work/ardour" || fail "Ardour does not list the VST3 in $vst3_bundle"

step "clap-info finds the CLAP in the system folder"
# clap-info, an independent CLAP host built with the tests, searches the
# folders CLAP hosts search (no CLAP_PATH here).
[ -x "$clap_info" ] || fail "no clap-info in $build/validators/bin (the test suite builds it)"
(cd "$work" && isolated "$clap_info" --scan-clap-files) > "$work/clap-info" 2>&1 || { cat "$work/clap-info"; fail "clap-info --scan-clap-files failed"; }
grep -qF "\"$clap_module\"" "$work/clap-info" || { cat "$work/clap-info"; fail "clap-info does not find $clap_module"; }
grep -qF '"com.kestrelmoor.nightwell"' "$work/clap-info" || { cat "$work/clap-info"; fail "clap-info does not describe the plug-in com.kestrelmoor.nightwell"; }
echo "clap-info lists com.kestrelmoor.nightwell in $clap_module"

#------------------------------------------------------------------------------
step "removing the package"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq nightwell >/dev/null
installed=false
! dpkg-query -W -f='${Status}' nightwell 2>/dev/null | grep -q "installed" || fail "the package is still installed"
while read -r path; do
    [ -e "$path" ] || continue
    # Only folders other packages share may stay.
    [ -d "$path" ] && dpkg -S "$path" >/dev/null 2>&1 && continue
    fail "$path is left after removing the package"
done < "$work/files"
for folder in "${data_folders[@]}"; do
    [ ! -e "$folder" ] || printf '%s\n' "${existing_data_folders[@]}" | grep -qxF "$folder" \
        || fail "$folder was created while the package was installed"
done
echo "nothing of the package is left"

step "package test passed"
