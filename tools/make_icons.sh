#!/bin/sh
# Makes the desktop icons from the programs' own pictures: each scene runs offscreen in
# virtual time with a key script, one of its screen shots is cropped to the interesting
# part and scaled without smoothing. The icons go to desktop/icons/hicolor/<size>/apps/; the
# pages take theirs from there too (192 and 512 for an installed page, 48 as the favicon).
#
#   tools/make_icons.sh            set up, build the release programs and make the icons
#   tools/make_icons.sh BUILD_DIR  use the programs of an existing build directory
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/programs.sh"
if [ $# -eq 0 ]; then
    "$top/tools/setup.sh"
    cmake --preset release -S "$top" >/dev/null
    build="$top/build/release"
else
    build=$(cd "$1" && pwd)
fi
cmake --build "$build" --target sawscene closetfast closetslow >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
icons="$top/desktop/icons/hicolor"

# shot PROGRAM KEYS N: runs the program with the key script KEYS and prints the path of
# its N-th shot. A shot is taken just before each screen clear: shot N shows the picture
# that the N-th clear wipes, so shot 1 is the empty screen.
shot() {
    dir="$work/$1"
    mkdir -p "$dir"
    printf '%b' "$2" >"$dir.keys"
    env -i CONSOLE_CLOCK=virtual CONSOLE_VIDEO=offscreen CONSOLE_AUDIO=none \
        CONSOLE_KEYS="$dir.keys" CONSOLE_SHOTS="$dir" "$build/$(program_folder "$1")/$1"
    file=$(printf '%s/%04d.png' "$dir" "$3")
    [ -f "$file" ] || { echo "make_icons: $1 left no shot $3" >&2; exit 1; }
    echo "$file"
}

# icon NAME SHOT CROP: a square crop of the shot, scaled to each icon size. Shrinking by
# nearest neighbour alone would drop most of the one-pixel lines, so each pixel first takes
# the brightest colour of the block that it will stand for (which keeps the palette), and
# then every block gives its one sample. A size above the crop's only repeats its pixels.
icon() {
    side=${3%%x*}
    for size in 48 64 128 192 512; do
        block=$(( (side + size - 1) / size ))
        mkdir -p "$icons/${size}x$size/apps"
        convert "$2" -crop "$3" +repage \
            -morphology DilateIntensity "Rectangle:${block}x$block" \
            -filter point -resize "${size}x$size" \
            -strip -define png:exclude-chunks=date,time "$icons/${size}x$size/apps/$1.png"
    done
}

# The saw over the head, from the first picture of the loop (after the start picture).
icon sawscene "$(shot sawscene '100 space\n1500 space\n' 3)" 192x192+404+112
# The figure beside the closet: thrown against it for the fast build, at rest for the slow.
icon closetfast "$(shot closetfast '500 space\n1000\n' 3)" 192x192+440+128
icon closetslow "$(shot closetslow '500 space\n1000\n' 2)" 192x192+440+128
echo "make_icons: $(find "$icons" -name '*.png' | wc -l) icons in $icons"
