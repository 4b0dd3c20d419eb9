#!/usr/bin/env bash
# Sanitizer checks, in two steps:
#  1. The test programs built with AddressSanitizer and UndefinedBehaviorSanitizer
#     (Debug, so the framework's own assertions are live as well) in build-asan/,
#     run through ctest. Framework assertions print and carry on; any that fired
#     are listed at the end of the step.
#  2. The state fuzzer built with clang in build-fuzz/ and run for a bounded time
#     on a copy of tests/fuzz/corpus in a temporary folder; then the renderer's
#     input fuzzer the same way on a copy of tests/fuzz/render-corpus.
# Exits non-zero on a build or test failure, a sanitizer report or a fuzzer
# finding (whose input is then kept and shown); failing tests do not keep the
# fuzzer from running. Both build folders are reused, so runs after the first
# only rebuild what changed.
#
# Usage: scripts/run-sanitizer-tests.sh
#   NIGHTWELL_FUZZ_SECONDS  how long to fuzz (default 60)
#   NIGHTWELL_JOBS          parallel build and test jobs (default 2)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fuzz_seconds="${NIGHTWELL_FUZZ_SECONDS:-60}"
jobs="${NIGHTWELL_JOBS:-2}"
start=$(date +%s)

export CCACHE_BASEDIR="$root"
export ASAN_OPTIONS="detect_leaks=1:strict_init_order=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

step() { echo "== $* ($(( $(date +%s) - start )) s)"; }

#------------------------------------------------------------------------------
asan="$root/build-asan"
# The vptr check is left out: calls through the VST3 interfaces of a module
# opened with dlopen fail it, since the module keeps its own (hidden) type
# information.
sanitize="-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
link_sanitize="-fsanitize=address,undefined"
programs=(plugin_tests presets_tests dsp_tests module_tests hosted_tests)

step "configuring $asan (AddressSanitizer, UndefinedBehaviorSanitizer, Debug)"
cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="$link_sanitize" \
    -DCMAKE_SHARED_LINKER_FLAGS="$link_sanitize" \
    -DCMAKE_MODULE_LINKER_FLAGS="$link_sanitize" >/dev/null

step "building ${programs[*]}"
cmake --build "$asan" -j "$jobs" --target "${programs[@]}"

step "running the tests"
labels="$(IFS='|'; echo "${programs[*]//_tests/}")"
tests_passed=true
ctest --test-dir "$asan" -L "^($labels)\$" --output-on-failure -j "$jobs" || tests_passed=false

log="$asan/Testing/Temporary/LastTest.log"
if [ -f "$log" ] && grep -q "JUCE Assertion failure" "$log"; then
    echo "Framework assertions that fired (count, place):"
    grep -o "JUCE Assertion failure in [^ ]*" "$log" | sort | uniq -c | sort -rn
else
    echo "No framework assertion fired."
fi

#------------------------------------------------------------------------------
fuzz="$root/build-fuzz"

# Light optimisation and line tables only: fast enough to fuzz, quick to
# build, and findings still point at source lines.
fuzz_flags="-O1 -gline-tables-only -DNDEBUG"

step "configuring $fuzz (clang, libFuzzer)"
cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$fuzz_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$fuzz_flags" \
    -DNIGHTWELL_FUZZ=ON -DNIGHTWELL_BUILD_TESTS=OFF >/dev/null

step "building state_fuzzer render_input_fuzzer"
cmake --build "$fuzz" -j "$jobs" --target state_fuzzer render_input_fuzzer

# libFuzzer writes new inputs into its corpus folder and findings next to it;
# neither may land in the repository.
work="$(mktemp -d "${TMPDIR:-/tmp}/nightwell-fuzz.XXXXXX")"
keep_work=false
trap '[ "$keep_work" = true ] || rm -rf "$work"' EXIT
cp -R "$root/tests/fuzz/corpus" "$work/corpus"

step "fuzzing the state restore for $fuzz_seconds s"
status=0
(cd "$work" && "$fuzz/tests/fuzz/state_fuzzer" \
    -max_total_time="$fuzz_seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
    -dict="$root/tests/fuzz/state.dict" -artifact_prefix="$work/" -print_final_stats=1 \
    "$work/corpus") >"$work/fuzz.log" 2>&1 || status=$?

executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log")"

if [ "$status" -ne 0 ]; then
    tail -n 60 "$work/fuzz.log"
    for finding in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
        [ -e "$finding" ] || continue
        echo "Input that failed ($finding):"
        od -A d -c "$finding" | head -n 40
    done
    keep_work=true
    echo "state_fuzzer failed (exit $status) after ${executions:-an unknown number of} executions; kept in $work" >&2
    [ "$tests_passed" = true ] || echo "Tests failed under the sanitizers as well (see above)." >&2
    exit 1
fi

echo "state_fuzzer: ${executions} executions in ${fuzz_seconds} s, no finding"

cp -R "$root/tests/fuzz/render-corpus" "$work/render-corpus"

step "fuzzing the renderer's input for $fuzz_seconds s"
status=0
(cd "$work" && "$fuzz/tests/fuzz/render_input_fuzzer" \
    -max_total_time="$fuzz_seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=128 \
    -dict="$root/tests/fuzz/render.dict" -artifact_prefix="$work/" -print_final_stats=1 \
    "$work/render-corpus") >"$work/render-fuzz.log" 2>&1 || status=$?

executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/render-fuzz.log")"

if [ "$status" -ne 0 ]; then
    tail -n 60 "$work/render-fuzz.log"
    for finding in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
        [ -e "$finding" ] || continue
        echo "Input that failed ($finding):"
        od -A d -c "$finding" | head -n 40
    done
    keep_work=true
    echo "render_input_fuzzer failed (exit $status) after ${executions:-an unknown number of} executions; kept in $work" >&2
    [ "$tests_passed" = true ] || echo "Tests failed under the sanitizers as well (see above)." >&2
    exit 1
fi

echo "render_input_fuzzer: ${executions} executions in ${fuzz_seconds} s, no finding"

if [ "$tests_passed" != true ]; then
    echo "Tests failed under the sanitizers (see above)." >&2
    exit 1
fi

step "sanitizer checks passed"
