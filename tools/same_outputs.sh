#!/bin/sh
# tools/same_outputs.sh OLD_BUILD NEW_BUILD: runs the five programs scripted on virtual time with
# both builds (WAV, trace, shots, APNG, key log, stdout, stderr, exit status) and cmp's
# every file, also the replays of their key logs; a recording whose bytes differ is compared
# by its decoded frames (tools/apng_frames.py) and listed as "same frames" when they agree.
# Prints DIFF lines and exits 1 on any other difference. A change that must leave every
# virtual-time output as it was checks with it:
#   tools/same_outputs.sh ../old/build/release build/release
set -u
old=$(cd "$1" && pwd) new=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/same-outputs.XXXXXX)
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/programs.sh"
path_of() { echo "$1/$(program_folder "$2")/$2"; }
mkdir -p "$work/scripts"
printf '1000 space\n4000 space\n4100\n' > "$work/scripts/saw1"
printf '500 space\n900 pause\n1500 x\n3000 space\n3200 shot\n3300\n' > "$work/scripts/saw2"
printf '200 break\n' > "$work/scripts/saw3"
printf '1000 space\n1300 2\n5000\n' > "$work/scripts/closet1"
printf '1000 space\n3000 space\n6000 hangup\n' > "$work/scripts/closet2"
printf '100 1 2 3 g 6\n1000 0\n' > "$work/scripts/organ1"
printf '100 6 2\n143 pause\n643 0\n' > "$work/scripts/organ2"
printf '100 d\n100.25 enter 4 3\n190.25 enter k l\n690 0\n' > "$work/scripts/organ3"
printf '50 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 2 3\n300 break\n' > "$work/scripts/organ4"
printf '2000\n' > "$work/scripts/tune1"
printf '700 break\n' > "$work/scripts/tune2"
printf '1500 pause\n2500 a\n9000\n' > "$work/scripts/tune3"
status=0
for build in old new; do
    dir=$old; [ $build = new ] && dir=$new
    for pair in sawscene:saw1 sawscene:saw2 sawscene:saw3 closetfast:closet1 closetslow:closet1 closetfast:closet2 \
        keyorgan:organ1 keyorgan:organ2 keyorgan:organ3 keyorgan:organ4 tunebox:tune1 tunebox:tune2 tunebox:tune3 tunebox:none keyorgan:none; do
        prog=${pair%%:*} script=${pair#*:}
        out="$work/$build/$prog-$script"
        mkdir -p "$out/shots"
        keys=""; [ "$script" = none ] || keys="$work/scripts/$script"
        (cd "$out" && env -i PATH="$PATH" CONSOLE_CLOCK=virtual CONSOLE_VIDEO=offscreen CONSOLE_AUDIO=wav:a.wav \
            ${keys:+CONSOLE_KEYS=$keys} CONSOLE_TRACE=t.jsonl CONSOLE_SHOTS=shots CONSOLE_RECORD=r.png CONSOLE_KEYLOG=k.keys \
            "$(path_of "$dir" "$prog")" >stdout 2>stderr </dev/null; echo $? > status)
        sed -i "s|$work/scripts/||g; s|$work/$build/||g" "$out/stderr" "$out/k.keys" 2>/dev/null
        # the key log replayed on virtual time
        if [ -f "$out/k.keys" ]; then
            mkdir -p "$out/replay"
            (cd "$out/replay" && env -i PATH="$PATH" CONSOLE_CLOCK=virtual CONSOLE_VIDEO=offscreen CONSOLE_AUDIO=wav:a.wav \
                CONSOLE_KEYS=../k.keys CONSOLE_TRACE=t.jsonl "$(path_of "$dir" "$prog")" >stdout 2>stderr </dev/null; echo $? > status)
        fi
    done
done
(cd "$work/old" && find . -type f | sort) > "$work/old.list"
(cd "$work/new" && find . -type f | sort) > "$work/new.list"
if ! cmp -s "$work/old.list" "$work/new.list"; then echo "DIFF file lists"; diff "$work/old.list" "$work/new.list" | head; status=1; fi
n=0
while read -r f; do
    n=$((n + 1))
    [ -f "$work/new/$f" ] || continue
    cmp -s "$work/old/$f" "$work/new/$f" && continue
    case $f in
    */r.png)
        # A recording may be deflated differently: the same frames are the same animation.
        if python3 "$top/tools/apng_frames.py" "$work/old/$f" > "$work/frames.old" &&
            python3 "$top/tools/apng_frames.py" "$work/new/$f" > "$work/frames.new" &&
            cmp -s "$work/frames.old" "$work/frames.new"; then
            echo "same frames $f"
            continue
        fi ;;
    esac
    echo "DIFF $f"
    status=1
done < "$work/old.list"
echo "same_outputs: $n files compared in $work, status $status"
exit $status
