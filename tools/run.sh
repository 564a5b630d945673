#!/bin/sh
# Sets up, builds and runs one program: tools/run.sh sawscene
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
program=${1:?"usage: tools/run.sh sawscene|closetfast|closetslow|keyorgan|tunebox"}
shift
"$top/tools/setup.sh"
cmake --preset release -S "$top" >/dev/null
cmake --build "$top/build/release" -j"$(nproc)" --target "$program" >/dev/null
exec "$top/build/release/$program/$program" "$@"
