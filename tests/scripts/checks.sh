# SPDX-License-Identifier: GPL-3.0-or-later
# What the script tests share; sourced by them.
#
#   check WHAT COMMAND...   runs COMMAND; counts a pass, or a failure named WHAT
#   fails COMMAND...        succeeds when COMMAND fails
#   git_quiet ARGUMENT...   git with a test identity, its output dropped
#   report                  prints "N passed, N failed" and fails on any failure

failures=0
passes=0
check() {
    local what="$1"
    shift
    if "$@"; then
        passes=$((passes + 1))
    else
        echo "FAILED: $what" >&2
        failures=$((failures + 1))
    fi
}

fails() { ! "$@"; }

git_quiet() { git -c user.name=test -c user.email=test@example.invalid -c init.defaultBranch=main "$@" >/dev/null 2>&1; }

report() {
    echo "$passes passed, $failures failed"
    [ "$failures" -eq 0 ]
}
