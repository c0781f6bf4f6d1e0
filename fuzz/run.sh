#!/usr/bin/env bash
# Runs every fuzz target from its seed corpus.
#
# usage: fuzz/run.sh [build-dir] [runs] [extra libFuzzer flags...]
#   build-dir  where the fuzz_* binaries were built (default build/fuzz)
#   runs       inputs per target (default 20000; tls_records takes a tenth of
#              it); 0 runs without a count, until
#              -max_total_time (given among the extra flags) or a finding
#
# New inputs and crash files go to a temporary folder, never into fuzz/corpus;
# a crash input is copied to <build-dir>/fuzz-findings/ for a look.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
runs=${2:-20000}
shift $(( $# > 2 ? 2 : $# ))

work=$(mktemp -d "${TMPDIR:-/tmp}/bf-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

passed=0
failed=0
for target in ini_settings response_header append_plan chunked_decoder content_decoder h2_request tls_records tls_handshake; do
    binary="$build/fuzz/fuzz_$target"
    if [ ! -x "$binary" ]; then
        echo "missing $binary: build the fuzz targets first (cmake --build --preset fuzz)" >&2
        exit 2
    fi
    mkdir -p "$work/$target/new" "$work/$target/crash"
    target_runs=$runs
    # Each input of tls_records starts with a real handshake (some 10 ms): a
    # tenth of the count takes about as long as the others.
    if [ "$target" = tls_records ] && [ "$runs" -gt 0 ]; then
        target_runs=$(( runs / 10 > 0 ? runs / 10 : 1 ))
    fi
    count=-runs="$target_runs"
    [ "$runs" -eq 0 ] && count=-runs=-1
    echo "== $target: $target_runs runs"
    # The first folder takes new inputs; the seed folder is only read.
    if "$binary" "$count" -seed=1 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/$target/crash/" "$@" "$work/$target/new" "fuzz/corpus/$target" \
        >"$work/$target/log" 2>&1; then
        grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done)' "$work/$target/log" || true
        passed=$((passed + 1))
    else
        tail -n 60 "$work/$target/log"
        mkdir -p "$build/fuzz-findings"
        cp -f "$work/$target/crash/"* "$build/fuzz-findings/" 2>/dev/null || true
        echo "$target: FAILED (inputs copied to $build/fuzz-findings/)"
        failed=$((failed + 1))
    fi
done
if [ "$failed" -eq 0 ]; then
    echo "fuzz targets: all $passed clean"
else
    echo "fuzz targets: $failed of $((passed + failed)) FAILED"
    exit 1
fi
