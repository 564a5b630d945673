#!/bin/sh
# Sets up, builds and runs every test: the whole suite in the debug build, in a debug build
# that cannot see SDL2 (the offscreen and terminal backends only), the pages in headless
# Chromium, again under AddressSanitizer with UndefinedBehaviorSanitizer and under
# ThreadSanitizer, and then the short fuzz run. Each stage says how long it took.
#   tools/test.sh          all of it (what CI runs)
#   tools/test.sh debug    the debug build's suite only
#   tools/test.sh nosdl    the build without SDL2 only
#   tools/test.sh web      the pages in headless Chromium only
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
"" | debug | nosdl | web) ;;
-h | --help)
    cat <<'EOF'
usage: tools/test.sh [debug | nosdl | web]
Installs what the tests need (tools/setup.sh test), then builds and runs, saying how long
each stage took:
  debug   the whole suite under CTest in a debug build (build/debug)
  nosdl   the debug build with SDL2 hidden, and its tests (build/nosdl)
  web     the pages (tools/web.sh, build/web) in headless Chromium, against the debug
          build's programs, then again built with assertions (build/web-checked);
          playwright-core from tests/web/package-lock.json
  asan    the debug suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer
          (build/asan)
  tsan    the debug suite again, built with ThreadSanitizer (build/tsan)
  fuzz    a short fixed-seed run of the fuzz targets (build/fuzz)
"tools/test.sh debug" stops after the first stage; "tools/test.sh nosdl" and
"tools/test.sh web" run that stage alone. docs/testing.md tells more.
EOF
    exit 0
    ;;
*)
    echo "usage: tools/test.sh [debug | nosdl | web | --help]" >&2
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

# The pages in headless Chromium, compared with the debug build's programs. A tool that
# could not be installed fails the stage with its name, as does anything else that fails.
web() {
    for tool in emcc chromium python3 node npm gzip; do
        if ! command -v "$tool" >/dev/null; then
            echo "test.sh: web: $tool is not installed (tools/setup.sh test could not install it)" >&2
            return 1
        fi
    done
    cmake --preset debug >/dev/null &&
        cmake --build build/debug -j"$jobs" --target programs &&
        CONSOLE_WERROR=ON tools/web.sh || return 1
    mkdir -p build/web-tests
    cp tests/web/package.json tests/web/package-lock.json build/web-tests/
    if ! (cd build/web-tests && npm ci --no-audit --no-fund --loglevel=error); then
        echo "test.sh: web: npm could not install playwright-core and lighthouse (tests/web/package-lock.json)" >&2
        return 1
    fi
    node --test tests/web/ || return 1
    # The runs again on pages built with Emscripten's assertions, where a function missing
    # from Asyncify's list traps at the yield instead of resuming wrongly. Not the size, nor
    # what running again leaves held: there its count of memories once came out one higher.
    CONSOLE_WERROR=ON tools/web.sh checked >/dev/null &&
        CONSOLE_WEB_DIR=build/web-checked node --test \
            --test-name-pattern='on virtual time|with real keys|Ctrl\+Break|Pause button|runs its program again|bad setting|keys give|sleeps while it waits' \
            tests/web/pages.test.mjs tests/web/idle.test.mjs
}

# The build without SDL2: its preset hides SDL from CMake and pkg-config alike.
if [ "${1:-}" = nosdl ]; then stage nosdl suite nosdl; [ -z "$failed" ]; exit; fi
if [ "${1:-}" = web ]; then stage web web; [ -z "$failed" ]; exit; fi
stage debug suite debug
if [ "${1:-}" = debug ]; then [ -z "$failed" ]; exit; fi
stage nosdl suite nosdl
stage web web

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
