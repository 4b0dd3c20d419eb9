#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sanitizer checks, in one clang build in build-asan/ with AddressSanitizer and
# UndefinedBehaviorSanitizer (and libFuzzer's coverage):
#  1. The test programs (the hosted VST3, LV2 and CLAP plug-ins among them),
#     run through ctest. The framework's assertions are checked in this build
#     too and print when they fire; any that fired are listed at the end of
#     the step (the CLAP bridge's one-time "FIXME" marker fires once in every
#     test process that makes the CLAP plug-in).
#  2. The fuzzers, side by side, each for a bounded time on a copy of its
#     corpus in a temporary folder; a framework assertion is a finding there.
# Exits non-zero on a build or test failure, a sanitizer report or a fuzzer
# finding (whose input is then kept and shown); neither failing tests nor one
# fuzzer's finding keep the next fuzzer from running. The build folder is
# reused, so runs after the first only rebuild what changed.
#
# Usage: scripts/run-sanitizer-tests.sh
#   NIGHTWELL_FUZZ_SECONDS  how long the fuzzers run, all at once (default 90:
#                           five fuzzers sharing two cores get about 36 s of a
#                           core each)
#   NIGHTWELL_JOBS          parallel build and test jobs (default 2)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fuzz_seconds="${NIGHTWELL_FUZZ_SECONDS:-90}"
jobs="${NIGHTWELL_JOBS:-2}"
start=$(date +%s)

. "$root/scripts/compiler-cache.sh"
compiler_cache_ignoring_build_folder
export ASAN_OPTIONS="detect_leaks=1:strict_init_order=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

. "$root/scripts/third-party.sh"
clap_bridge="$(third_party_source clapjuce run-sanitizer-tests)"

step() { echo "== $* ($(( $(date +%s) - start )) s)"; }

build="$root/build-asan"
programs=(plugin_tests presets_tests dsp_tests module_tests hosted_tests vst3_tests lv2_tests)

# Each fuzzer: name, seed corpus and dictionary in the repository, then its
# own libFuzzer options.
fuzzers=(
    "state_fuzzer tests/fuzz/corpus tests/fuzz/state.dict -max_len=8192"
    "gate_fuzzer tests/fuzz/gate-corpus tests/fuzz/state.dict -max_len=8192"
    "render_input_fuzzer tests/fuzz/render-corpus tests/fuzz/render.dict -max_len=16384 -malloc_limit_mb=128"
    "vst3_state_fuzzer tests/fuzz/host-state-corpus tests/fuzz/state.dict -max_len=8192"
    "clap_state_fuzzer tests/fuzz/host-state-corpus tests/fuzz/state.dict -max_len=8192"
)

step "configuring $build (clang, AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer)"
cmake -S "$root" --preset asan -DNIGHTWELL_CLAP_JUCE_SOURCE="$clap_bridge" >/dev/null

targets=("${programs[@]}")
for entry in "${fuzzers[@]}"; do targets+=("${entry%% *}"); done
step "building ${targets[*]}"
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

#------------------------------------------------------------------------------
step "running the tests"
labels="$(IFS='|'; echo "${programs[*]//_tests/}")"
tests_passed=true
ctest --test-dir "$build" -L "^($labels)\$" --output-on-failure -j "$jobs" || tests_passed=false

log="$build/Testing/Temporary/LastTest.log"
if [ -f "$log" ] && grep -q "JUCE Assertion failure" "$log"; then
    echo "Framework assertions that fired (count, place):"
    grep -o "JUCE Assertion failure in [^ ]*" "$log" | sort | uniq -c | sort -rn
else
    echo "No framework assertion fired."
fi

#------------------------------------------------------------------------------
# libFuzzer writes new inputs into its corpus folder and findings next to it;
# neither may land in the repository.
work="$(mktemp -d "${TMPDIR:-/tmp}/nightwell-fuzz.XXXXXX")"
keep_work=false
trap '[ "$keep_work" = true ] || rm -rf "$work"' EXIT

fuzz_failed=false

# start_fuzzer NAME CORPUS DICTIONARY [OPTION...]: fuzzes a copy of the corpus
# for $fuzz_seconds in the background, its output in its own folder.
start_fuzzer() {
    local name="$1" corpus="$2" dictionary="$3"
    shift 3
    local dir="$work/$name"
    mkdir -p "$dir"
    cp -R "$root/$corpus" "$dir/corpus"
    (cd "$dir" && exec "$build/tests/fuzz/$name" \
        -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 "$@" \
        -dict="$root/$dictionary" -artifact_prefix="$dir/" -print_final_stats=1 \
        "$dir/corpus") >"$dir/fuzz.log" 2>&1 &
    fuzzer_pids+=("$!")
    fuzzer_names+=("$name")
}

# finish_fuzzer PID NAME: waits for one fuzzer; on a finding, shows it and
# keeps the work folder.
finish_fuzzer() {
    local pid="$1" name="$2" dir="$work/$2" status=0
    wait "$pid" || status=$?

    local executions
    executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/fuzz.log")"

    if [ "$status" -ne 0 ]; then
        tail -n 60 "$dir/fuzz.log"
        for finding in "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-*; do
            [ -e "$finding" ] || continue
            echo "Input that failed ($finding):"
            od -A d -c "$finding" | head -n 40
        done
        keep_work=true
        fuzz_failed=true
        echo "$name failed (exit $status) after ${executions:-an unknown number of} executions; kept in $dir" >&2
        return 0
    fi

    echo "$name: ${executions} executions in ${fuzz_seconds} s, no finding"
}

fuzzer_pids=()
fuzzer_names=()
step "fuzzing with ${#fuzzers[@]} fuzzers side by side for $fuzz_seconds s"
for entry in "${fuzzers[@]}"; do
    # shellcheck disable=SC2086 # the entry is words
    start_fuzzer $entry
done
for i in "${!fuzzer_pids[@]}"; do
    finish_fuzzer "${fuzzer_pids[$i]}" "${fuzzer_names[$i]}"
done

if [ "$fuzz_failed" = true ] || [ "$tests_passed" != true ]; then
    [ "$tests_passed" = true ] || echo "Tests failed under the sanitizers (see above)." >&2
    [ "$fuzz_failed" = true ] && echo "A fuzzer found a failing input (see above)." >&2
    exit 1
fi

step "sanitizer checks passed"
