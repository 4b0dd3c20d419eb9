#!/usr/bin/env bash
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

report
