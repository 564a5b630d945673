#!/bin/sh
# Builds the libFuzzer targets (the "fuzz" preset: clang 14 with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one from its seed corpus and its regressions.
#   tools/fuzz.sh         a fixed run from seed 1: 200000 inputs of fuzz_music and 30000 of
#                         fuzz_drawing (whose inputs draw up to 32 large circles each), each
#                         capped at 5 minutes
#   tools/fuzz.sh long    10 minutes per target
# A crash, a broken property or an input that runs over 5 s (-timeout) fails the run; the
# input is left in build/fuzz/artifacts/<target>/ and belongs in fuzz/regressions/<target>/.
# New inputs go to build/fuzz/work/<target>/, never into the checked-in corpus. Times are
# processor time of the instrumented build (ASan, UBSan and coverage make it several times
# slower than a release build).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
mode=${1:-short}
case "$mode" in
short | long) ;;
*) echo "usage: tools/fuzz.sh [long]" >&2; exit 2 ;;
esac
limits() {
    if [ "$mode" = long ]; then
        echo "-max_total_time=600"
    elif [ "$1" = fuzz_music ]; then
        echo "-runs=200000 -max_total_time=300"
    else
        echo "-runs=30000 -max_total_time=300"
    fi
}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

failed=""
for target in fuzz_music fuzz_drawing; do
    work="build/fuzz/work/$target"
    artifacts="build/fuzz/artifacts/$target"
    log="build/fuzz/$target.log"
    rm -rf "$work" "$artifacts"
    mkdir -p "$work" "$artifacts"
    dirs="$work fuzz/corpus/$target"
    [ -d "fuzz/regressions/$target" ] && dirs="$dirs fuzz/regressions/$target"
    start=$(date +%s)
    status=0
    # shellcheck disable=SC2086
    FUZZ_SLOWEST_FILE="build/fuzz/slowest-$target" "build/fuzz/fuzz/$target" $dirs \
        -seed=1 $(limits "$target") -timeout=5 -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" >"$log" 2>&1 || status=$?
    seconds=$(( $(date +%s) - start ))
    units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    slowest=$(sed -n "s/^$target: slowest input //p" "$log")
    echo "fuzz: $target: ${units:-?} inputs in ${seconds} s, exit $status; slowest input ${slowest:-?}"
    # The slowest input known by construction, run on its own.
    "build/fuzz/fuzz/$target" -timeout=5 "fuzz/worst_case/$target/worst" >"$log.worst" 2>&1 || status=$?
    worst=$(sed -n "s/^$target: slowest input //p" "$log.worst")
    echo "fuzz: $target: the worst case in fuzz/worst_case took ${worst:-?}"
    if [ "$status" -ne 0 ]; then
        grep -E "^(==[0-9]+==ERROR|SUMMARY|$target: |ALARM|artifact_prefix|Test unit written)" "$log" >&2 || tail -20 "$log" >&2
        failed="$failed $target"
    fi
done
if [ -n "$failed" ]; then
    echo "fuzz: failed:$failed (logs in build/fuzz/*.log)" >&2
    exit 1
fi
