#!/bin/sh
# Builds the five programs for the browser into build/web/: one page each (NAME.html with
# NAME.js and NAME.wasm, its web app manifest), the shared page script, the speaker's
# AudioWorklet, index.html, the icons and the service worker that keeps them all offline.
# The folder is plain static files; serve it with any web server, for example
#   python3 -m http.server -d build/web
# Installs what it needs first (Debian's emscripten, through tools/setup.sh web).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh" web
cd "$top"
. tools/programs.sh
# Emscripten's JavaScript optimizer needs Debian's acorn, which a node from elsewhere does
# not find by itself.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
# CONSOLE_WERROR=ON (as the test command sets it) makes every compiler warning an error.
emcmake cmake -S . -B build/web-build -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_CXX_FLAGS_MINSIZEREL="-Oz -DNDEBUG" \
    -DCONSOLE_WERROR="${CONSOLE_WERROR:-OFF}" >/dev/null
cmake --build build/web-build -j"$(nproc)"

out=build/web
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
program_rows | while read -r name folder screen_keys keys; do
    cp "build/web-build/$folder/$name.js" "build/web-build/$folder/$name.wasm" "$out/"
    icon=$name
    [ -f "$icons/48x48/apps/$name.png" ] || icon=sawscene
    for template in program.html program.webmanifest; do
        sed -e "s|@NAME@|$name|g" -e "s|@KEYS@|$keys|g" -e "s|@SCREENKEYS@|$screen_keys|g" -e "s|@ICON@|$icon|g" \
            "$page/$template" >"$out/$name.${template#program.}"
    done
    bytes=$(($(stat -c %s "$out/$name.js") + $(stat -c %s "$out/$name.wasm")))
    echo "web.sh: $out/$name.html: $name.js and $name.wasm $((bytes / 1024)) KB"
done
# The service worker last, since it lists every other file.
tools/web_cache.sh "$out"
echo "web.sh: serve it with: python3 -m http.server -d $out"
