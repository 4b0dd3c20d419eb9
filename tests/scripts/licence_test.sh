#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The licence the project's own framework modules declare is the one it is
# published under: each module declaration's license field (the modules in
# dsp/ and presets/) names the licence of packaging/copyright's "Files: *",
# and LICENSE holds that licence's text.
set -uo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

published="$(awk '/^Files: \*$/ { files = 1; next } files && /^License:/ { print $2; exit } /^$/ { files = 0 }' "$top/packaging/copyright")"
check "packaging/copyright names the licence of every file" test "$published" = GPL-3.0-or-later
check "LICENSE is the GNU GPL version 3" grep -q 'GNU GENERAL PUBLIC LICENSE' "$top/LICENSE"

modules=0
while IFS= read -r header; do
    modules=$((modules + 1))
    declared="$(awk '/BEGIN_JUCE_MODULE_DECLARATION/ { block = 1 } /END_JUCE_MODULE_DECLARATION/ { block = 0 }
                     block && $1 == "license:" { $1 = ""; sub(/^ +/, ""); print }' "$header")"
    check "${header#"$top/"} declares $published (declares '$declared')" test "$declared" = "$published"
done < <(grep -l BEGIN_JUCE_MODULE_DECLARATION "$top"/dsp/*/*.h "$top"/presets/*/*.h 2>/dev/null)
check "both modules are found" test "$modules" -eq 2

# Every source, script and build file of the project's own names that licence
# in an SPDX line near its top (the fuzzers' seed files are data).
if git -C "$top" rev-parse --git-dir >/dev/null 2>&1; then
    unlabelled=()
    while IFS= read -r file; do
        case "$file" in
            tests/fuzz/*corpus/*) continue ;;
            *.cpp|*.h|*.c|*.rs|*.rc.in|*.cmake|*/CMakeLists.txt|CMakeLists.txt|*.sh|*.py|*.toml|*.lua|*.nsi|.ci/run) ;;
            *) continue ;;
        esac
        head -n 3 "$top/$file" | grep -q "SPDX-License-Identifier: $published\$" || unlabelled+=("$file")
    done < <(git -C "$top" ls-files)
    check "every source, script and build file carries an SPDX line for $published (missing: ${unlabelled[*]:-none})" \
        test "${#unlabelled[@]}" -eq 0
fi

report
