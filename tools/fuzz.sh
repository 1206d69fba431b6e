#!/usr/bin/env bash
# tools/fuzz.sh [SECONDS]: installs what is missing, builds the libFuzzer targets of fuzz/ in
# build-fuzz/ (clang, AddressSanitizer, UndefinedBehaviorSanitizer) and runs each for SECONDS
# (60 by default). Prints per target the executions done; exits non-zero when a target found a
# crash, a leak, a hang or a broken property (its input is kept in build-fuzz/fuzz-artifacts/).
#
# A target starts from its seeds in fuzz/corpus/<name>/ and from what earlier runs on this
# machine found, kept in build-fuzz/fuzz-corpus/<name>/. New inputs are written there only, so
# a run leaves the source tree as it was.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: tools/fuzz.sh [SECONDS]" >&2
    exit 2
fi
build=$root/build-fuzz
"$root/tools/setup.sh"
"$root/tools/build.sh" "$build" -DVESK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/fuzz-logs" "$build/fuzz-artifacts"
failed=()
summary=()
for target in "$build"/fuzz/fuzz_*; do
    name=${target##*/fuzz_}
    seeds=$root/fuzz/corpus/$name
    work=$build/fuzz-corpus/$name
    log=$build/fuzz-logs/$name.log
    mkdir -p "$work" "$build/fuzz-artifacts/$name"
    options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1
             -artifact_prefix="$build/fuzz-artifacts/$name/")
    [ -f "$root/fuzz/corpus/$name.dict" ] && options+=(-dict="$root/fuzz/corpus/$name.dict")
    echo "== fuzz_$name for ${seconds}s"
    # libFuzzer adds new inputs to the first folder only; the seeds are just read.
    status=0
    "$target" "${options[@]}" "$work" "$seeds" >"$log" 2>&1 || status=$?
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ "$status" -eq 0 ]; then
        result=ok
    else
        result="FAILED (exit $status, log $log)"
        failed+=("$name")
        # The report: the sanitizer's or the broken property's lines up to the input kept.
        grep -E -A40 '^(==[0-9]+==ERROR|SUMMARY|vesk-fuzz:|.*runtime error)' "$log" | head -n 60 || true
    fi
    summary+=("$(printf '%-22s %12s executions  %s' "fuzz_$name" "${execs:-?}" "$result")")
done

printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
    echo "Findings in: ${failed[*]} (inputs in $build/fuzz-artifacts/)" >&2
    exit 1
fi
