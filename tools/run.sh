#!/bin/sh
# Sets up, builds all five programs into build/release and runs one of them:
#   tools/run.sh PROGRAM [ARGUMENT...]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/programs.sh"
usage="usage: tools/run.sh $(program_names | paste -sd '|') [--help]"

program=${1:-}
case "$program" in
-h | --help)
    echo "$usage"
    echo "Installs what building needs, builds the five programs into build/release, runs one."
    exit 0
    ;;
esac
dir=$(program_folder "$program")
if [ -z "$dir" ]; then
    [ -n "$program" ] && echo "tools/run.sh: no program called '$program'" >&2
    echo "$usage" >&2
    exit 2
fi
shift

"$top/tools/setup.sh"
# The configure step speaks only when it fails; the build shows its progress.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake --preset release -S "$top" >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi
# Progress on standard error: standard output is the program's own. One target builds the
# five programs, so the progress runs to 100 % once.
cmake --build "$top/build/release" -j"$(nproc)" --target programs >&2
rm -f "$log"
trap - EXIT
exec "$top/build/release/$dir/$program" "$@"
