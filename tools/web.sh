#!/bin/sh
# Builds the five programs for the browser into build/web/: one page each (NAME.html with
# NAME.js and NAME.wasm, its web app manifest), the shared page script, the speaker's
# AudioWorklet, index.html, the icons and the service worker that keeps them all offline.
# The folder is plain static files; serve it with any web server, for example
#   python3 -m http.server -d build/web
# Installs what it needs first (Debian's emscripten, through tools/setup.sh web).
#   tools/web.sh checked   the same pages linked with Emscripten's assertions, into
#                          build/web-checked/: there a function that yields but is missing
#                          from Asyncify's list (CMakeLists.txt) traps where it yields
set -eu
case "${1:-}" in
"") build=build/web-build out=build/web checks="" ;;
checked) build=build/web-checked-build out=build/web-checked checks="-sASSERTIONS=1" ;;
*)
    echo "usage: tools/web.sh [checked]" >&2
    exit 2
    ;;
esac
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh" web
cd "$top"
. tools/programs.sh
# Emscripten's JavaScript optimizer needs Debian's acorn, which a node from elsewhere does
# not find by itself.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
# CONSOLE_WERROR=ON (as the test command sets it) makes every compiler warning an error.
# Link-time optimisation drops what no program calls across the files (about 20 KB a page).
emcmake cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_CXX_FLAGS_MINSIZEREL="-Oz -DNDEBUG -flto" \
    -DCMAKE_EXE_LINKER_FLAGS="-flto $checks" -DCONSOLE_WERROR="${CONSOLE_WERROR:-OFF}" >/dev/null
# Asyncify names each pattern of its list (CMakeLists.txt) that a program lacks: a console
# call it never makes, or one the optimizer folded into its caller. Those lines are left out.
status=0
cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 || status=$?
grep -v "Asyncify onlylist contained a non-matching pattern" "$build/build.log" || true
[ "$status" -eq 0 ] || exit "$status"

page=console/platform/web/page
mkdir -p "$out" "$out/icons"
cp "$page/index.html" "$page/page.js" "$page/keypad.js" "$page/page.css" "$page/speaker-worklet.js" "$page/keep.js" "$out/"
cp "$page/offline.js" "$page/index.webmanifest" "$out/"
# The programs' icons (tools/make_icons.sh); a program without one shows sawscene's.
icons=desktop/icons/hicolor
for size in 48 192 512; do
    for file in "$icons/${size}x$size"/apps/*.png; do
        cp "$file" "$out/icons/$(basename "$file" .png)-$size.png"
    done
done
# Each page's module as built and as a server sends it compressed (gzip -9), and the files
# every page shares; tests/web/size.test.mjs holds them to their budgets.
kb() { echo "$((($1 + 512) / 1024)) KB"; }
gzipped() { gzip -9 -c "$1" | wc -c; }
program_rows | while read -r name folder screen_keys keys; do
    cp "$build/$folder/$name.js" "$build/$folder/$name.wasm" "$out/"
    icon=$name
    [ -f "$icons/48x48/apps/$name.png" ] || icon=sawscene
    for template in program.html program.webmanifest; do
        sed -e "s|@NAME@|$name|g" -e "s|@KEYS@|$keys|g" -e "s|@SCREENKEYS@|$screen_keys|g" -e "s|@ICON@|$icon|g" \
            "$page/$template" >"$out/$name.${template#program.}"
    done
    bytes=$(($(stat -c %s "$out/$name.js") + $(stat -c %s "$out/$name.wasm")))
    packed=$(($(gzipped "$out/$name.js") + $(gzipped "$out/$name.wasm")))
    echo "web.sh: $out/$name.html: $name.js and $name.wasm $(kb "$bytes"), $(kb "$packed") with gzip -9"
done
# The service worker last, since it lists every other file.
tools/web_cache.sh "$out"
modules=""
for name in $(program_names); do modules="$modules $name.js $name.wasm"; done
bytes=0 packed=0
for file in "$out"/*; do
    [ -f "$file" ] || continue
    case " $modules " in *" ${file##*/} "*) continue ;; esac
    bytes=$((bytes + $(stat -c %s "$file")))
    packed=$((packed + $(gzipped "$file")))
done
echo "web.sh: the files every page shares (page scripts, worklet, style, HTML, manifests, service worker; the icons apart): $(kb "$bytes"), $(kb "$packed") with gzip -9"
echo "web.sh: serve it with: python3 -m http.server -d $out"
