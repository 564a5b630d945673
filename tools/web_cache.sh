#!/bin/sh
# Writes the pages' service worker into a folder of built pages (tools/web.sh runs it last):
# sw.js from console/platform/web/page/ with the list of every other file in the folder, which
# the worker keeps, and a cache name made from a hash of those files' names and contents, so
# that a build that changes any file is a new sw.js, which browsers install, and the same
# files always give the same sw.js.
#
#   tools/web_cache.sh FOLDER
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] && [ -d "$1" ] || { echo "usage: tools/web_cache.sh FOLDER" >&2; exit 2; }
cd "$1"
list=$(find . -type f ! -path ./sw.js -printf '%P\n' | LC_ALL=C sort)
hash=$(printf '%s\n' "$list" | while read -r file; do sha256sum "$file"; done | sha256sum | cut -c1-16)
files=$(printf '%s\n' "$list" | sed "s/.*/'&'/" | paste -sd, - | sed 's/,/, /g')
sed -e "s|@HASH@|$hash|" -e "s|@FILES@|$files|" "$top/console/platform/web/page/sw.js" >sw.js
echo "web_cache.sh: $1/sw.js keeps $(printf '%s\n' "$list" | wc -l) files as console-pages-$hash"
