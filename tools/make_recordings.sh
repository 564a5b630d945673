#!/bin/sh
# Makes the README's pictures with the programs' own recorder: each graphics program runs
# on virtual time, offscreen, driven by a key script, and CONSOLE_RECORD keeps what the
# screen showed. Usage: tools/make_recordings.sh [build dir, default build/release]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/programs.sh"
build=${1:-$top/build/release}
out=$top/docs/images
keys=$(mktemp -d)
trap 'rm -rf "$keys"' EXIT
mkdir -p "$out"

record() {
    program=$1 script=$2
    printf '%b' "$script" > "$keys/$program"
    CONSOLE_CLOCK=virtual CONSOLE_VIDEO=offscreen CONSOLE_AUDIO=none \
        CONSOLE_KEYS="$keys/$program" CONSOLE_RECORD="$out/$program.png" \
        "$build/$(program_folder "$program")/$program" </dev/null >/dev/null
    echo "$out/$program.png"
}

# The start picture, the space, two and a half passes of the saw, the second space.
record sawscene '1500 space\n4300 space\n4400\n'
# Standing, a bump with its pause, standing again, a second bump, then the input ends.
record closetfast '1500 space\n3000 space\n4500\n'
record closetslow '1500 space\n3000 space\n4500\n'

# The two programs that only play get a picture of their notes, drawn from the trace of a
# recorded run: time across, pitch up, one bar per note as the speaker played it.
pianoroll() {
    program=$1 script=$2
    printf '%b' "$script" > "$keys/$program"
    CONSOLE_CLOCK=virtual CONSOLE_AUDIO=none CONSOLE_KEYS="$keys/$program" CONSOLE_TRACE="$keys/$program.jsonl" \
        "$build/$(program_folder "$program")/$program" </dev/null >/dev/null
    # Time, ticks and divisor of each sounding entry (kind 1) but those of divisor 18, far
    # above hearing.
    jq -r 'select(.ev == "entry" and .kind == 1 and .divisor != 18) | "\(.t) \(.ticks) \(.divisor)"' \
        "$keys/$program.jsonl" >"$keys/$program.notes"
    draw=$(awk '{
            n++; t[n] = $1; len[n] = $2 * 2048; p[n] = log(1193180 / $3) / log(2)
            if (n == 1 || p[n] < low) low = p[n]
            if (n == 1 || p[n] > high) high = p[n]
            if (t[n] + len[n] > end) end = t[n] + len[n]
        }
        END {
            scale = high > low ? 200 / (high - low) : 1
            for (i = 1; i <= n; i++) {
                y = int(215 - (p[i] - low) * scale)
                printf "rectangle %d,%d %d,%d ", 10 + t[i] * 780 / end, y, 10 + (t[i] + len[i]) * 780 / end, y + 6
            }
        }' "$keys/$program.notes")
    # No time stamps in the file: the same run makes the same bytes.
    convert -size 800x240 xc:black -fill '#55FFFF' -draw "$draw" -define png:exclude-chunks=date,time "$out/$program.png"
    echo "$out/$program.png"
}
pianoroll tunebox ''
pianoroll keyorgan '200 1 2 3 4 5 6 7\n1000 g 1 3 5 3 1\n1600 l 7 6 5 4 3 2 1\n2400 d 1 5 1\n2900 0\n'
