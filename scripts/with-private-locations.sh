#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command (a test run) so that nothing it starts can write into the
# machine's own folders: every plug-in instance searches for its data folder
# in the system's usual places (/usr, /opt, then the home folder) and creates
# one where it can. Here the home folder is a new temporary one, and, for
# root, who may write anywhere, /usr and /opt are read-only in a mount
# namespace of the command's own, so the search ends in the temporary home
# folder. An ordinary user cannot write /usr or /opt anyway. The temporary
# folder is removed afterwards; the command's exit status is returned.
#
# The compiler cache's and Cargo's folders keep pointing at the real home
# folder's, so builds started inside still find what they cached.
#
# Usage: scripts/with-private-locations.sh COMMAND [ARG...]
set -euo pipefail
[ $# -gt 0 ] || { sed -n '3,15p' "$0" >&2; exit 2; }

real_home="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
export CCACHE_DIR="${CCACHE_DIR:-$real_home/.cache/ccache}"
export CARGO_HOME="${CARGO_HOME:-$real_home/.cargo}"

home="$(mktemp -d "${TMPDIR:-/tmp}/nightwell-home.XXXXXX")"
trap 'rm -rf "$home"' EXIT
export HOME="$home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_DOCUMENTS_DIR

status=0
if [ "$(id -u)" -eq 0 ]; then
    # Each folder becomes a read-only view of itself inside the namespace;
    # nothing outside it changes. A missing one (Debian's base-files makes
    # both) would be created in / by root's search, so it stops the run.
    for folder in /usr /opt; do
        if [ ! -d "$folder" ]; then
            echo "with-private-locations: $folder is missing; the plug-in's data-folder search would create it" >&2
            exit 1
        fi
    done
    unshare --mount --propagation private bash -c '
        set -e
        for folder in /usr /opt; do
            mount --bind "$folder" "$folder"
            mount -o remount,bind,ro "$folder"
        done
        exec "$@"' with-private-locations "$@" || status=$?
else
    "$@" || status=$?
fi
exit "$status"
