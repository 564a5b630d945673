#!/bin/sh
# Sets up, builds and runs every test: the whole suite in the debug build, in a debug build
# that cannot see SDL2 (the offscreen and terminal backends only), again under
# AddressSanitizer with UndefinedBehaviorSanitizer and under ThreadSanitizer, and then the
# short fuzz run. Each stage says how long it took.
#   tools/test.sh          all of it (what CI runs)
#   tools/test.sh debug    the debug build's suite only
#   tools/test.sh nosdl    the build without SDL2 only
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
"" | debug | nosdl) ;;
-h | --help)
    cat <<'EOF'
usage: tools/test.sh [debug | nosdl]
Installs what the tests need (tools/setup.sh test), then builds and runs, saying how long
each stage took:
  debug   the whole suite under CTest in a debug build (build/debug)
  nosdl   the suite of a debug build that cannot see SDL2 (build/nosdl)
  asan    the whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer (build/asan)
  tsan    the same, built with ThreadSanitizer (build/tsan)
  fuzz    a short fixed-seed run of the fuzz targets (build/fuzz)
"tools/test.sh debug" or "tools/test.sh nosdl" runs that one stage. docs/testing.md tells more.
EOF
    exit 0
    ;;
*)
    echo "usage: tools/test.sh [debug | nosdl | --help]" >&2
    exit 2
    ;;
esac
"$top/tools/setup.sh" test
cd "$top"
jobs=$(nproc)

# Runs one stage; a failing stage does not stop the later ones, the exit status tells.
failed=""
stage() {
    name=$1
    shift
    start=$(date +%s)
    if "$@"; then result=passed; else result=FAILED failed="$failed $name"; fi
    echo "test.sh: $name $result in $(($(date +%s) - start)) s"
}

# suite PRESET [TEST_JOBS]: builds the preset and runs the whole suite.
suite() {
    cmake --preset "$1" >/dev/null &&
        cmake --build "build/$1" -j"$jobs" &&
        ctest --test-dir "build/$1" --output-on-failure --no-tests=error -j"${2:-$jobs}" --timeout 600
}

# The build without SDL2: its preset hides SDL from CMake and pkg-config alike.
if [ "${1:-}" = nosdl ]; then stage nosdl suite nosdl; [ -z "$failed" ]; exit; fi
stage debug suite debug
if [ "${1:-}" = debug ]; then [ -z "$failed" ]; exit; fi
stage nosdl suite nosdl

# The sanitizers' settings. The suppressions name third-party libraries only; the sanitizer
# builds also carry them inside every program (tools/sanitizer_defaults.cmake), for the
# tests that start programs with an environment of their own.
sanitized() (
    export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export LSAN_OPTIONS="suppressions=$top/tools/lsan.supp"
    export TSAN_OPTIONS="suppressions=$top/tools/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
    "$@"
)
# Sanitized programs run several times slower; half as many tests at once leaves the
# real-time tests (window, terminal, audio device) processor time to keep their pace.
half=$(((jobs + 1) / 2))
stage asan sanitized suite asan "$half"
stage tsan sanitized suite tsan "$half"
stage fuzz tools/fuzz.sh
if [ -n "$failed" ]; then
    echo "test.sh: failed:$failed" >&2
    exit 1
fi
