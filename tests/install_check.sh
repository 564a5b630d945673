#!/bin/sh
# Installs a build into a scratch prefix and checks what a user gets: the five programs
# start and end, every manual page renders without a warning and refers only to pages that
# are installed, the program pages name the terminal's break and pause chords as the
# console defines them, and the menu entries pass desktop-file-validate with their programs
# and icons in place.
#
#   tests/install_check.sh BUILD_DIR SOURCE_DIR BINDIR MANDIR DATADIR
# (the last three relative to the prefix, as GNUInstallDirs gives them)
set -u
build=$1 source=$2 bindir=$3 mandir=$4 datadir=$5

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if ! cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1; then
    cat "$prefix/install.log" >&2
    echo "FAIL: cmake --install" >&2
    exit 1
fi
man="$prefix/$mandir"
apps="$prefix/$datadir/applications"
icons="$prefix/$datadir/icons/hicolor"

top=$source
. "$source/tools/programs.sh"
programs=$(program_names)
windowed="sawscene closetfast closetslow"
icon_sizes="48 64 128 192 512"

# The programs: each runs offscreen in virtual time until its (empty) key script has ended.
: >"$prefix/keys"
for p in $programs; do
    exe="$prefix/$bindir/$p"
    if [ ! -x "$exe" ]; then fail "$bindir/$p is not installed"; continue; fi
    env -i CONSOLE_CLOCK=virtual CONSOLE_VIDEO=offscreen CONSOLE_AUDIO=none \
        CONSOLE_KEYS="$prefix/keys" CONSOLE_TRACE="$prefix/$p.jsonl" "$exe" </dev/null >/dev/null 2>&1
    rc=$?
    [ "$rc" -eq 0 ] || fail "$p exited with $rc"
    grep -q '"ev":"exit"' "$prefix/$p.jsonl" 2>/dev/null || fail "$p left no exit in its trace"
done

# The command line: --help and --version answer without running, anything else is refused.
for p in $programs; do
    exe="$prefix/$bindir/$p"
    [ -x "$exe" ] || continue
    help=$(env -i CONSOLE_TRACE="$prefix/$p.help.jsonl" "$exe" --help </dev/null 2>&1) || fail "$p --help exited with $?"
    echo "$help" | grep -q "^$p: " || fail "$p --help does not say what it is"
    echo "$help" | grep -qF "man 6 $p" || fail "$p --help does not point to man 6 $p"
    echo "$help" | grep -q "CONSOLE_AUDIO" || fail "$p --help does not list the settings"
    [ ! -e "$prefix/$p.help.jsonl" ] || fail "$p --help ran the program"
    version=$("$exe" --version 2>&1) || fail "$p --version exited with $?"
    echo "$version" | grep -qE "^$p [0-9]+\.[0-9]+" || fail "$p --version says \"$version\""
    refusal=$("$exe" --frobnicate 2>&1 >/dev/null)
    rc=$?
    [ "$rc" -eq 2 ] || fail "$p --frobnicate exited with $rc, not 2"
    [ "$(echo "$refusal" | wc -l)" -eq 1 ] && echo "$refusal" | grep -qF -- "--frobnicate" ||
        fail "$p --frobnicate: \"$refusal\" is not one line naming the argument"
done

# The chords as the terminal backend defines them (a C string literal: \\ is one \).
chord() {
    sed -n "s/.*$1 = \"\(.*\)\";.*/\1/p" "$source/console/platform/terminal/chords.h" | sed 's/\\\\/\\/g'
}
break_chord=$(chord kBreakChordName)
pause_chord=$(chord kPauseChordName)
if [ -z "$break_chord" ] || [ -z "$pause_chord" ]; then fail "cannot read the chords from chords.h"; fi

# render SECTION NAME: the page as man shows it, into $prefix/NAME.SECTION.txt; warnings
# into .err. Run from the manual's root, where a .so link page finds its target.
render() {
    (cd "$man" && MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "man$1/$2.$1") \
        >"$prefix/$2.$1.txt" 2>"$prefix/$2.$1.err"
}

pages="6:sawscene 6:closetfast 6:closetslow 6:keyorgan 6:tunebox 7:console"
for entry in $pages; do
    section=${entry%%:*} name=${entry#*:}
    if [ ! -f "$man/man$section/$name.$section" ]; then fail "man$section/$name.$section is not installed"; continue; fi
    render "$section" "$name"
    txt="$prefix/$name.$section.txt"
    if [ -s "$prefix/$name.$section.err" ]; then
        fail "$name($section) has warnings:"
        cat "$prefix/$name.$section.err" >&2
    fi
    # The page shown for the name: its own, or the one its link page points to.
    grep -A3 "^NAME" "$txt" | grep -q "$name" || fail "$name($section) does not render under its name"
    for heading in SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT EXAMPLES "SEE ALSO"; do
        grep -q "^$heading\$" "$txt" || fail "$name($section) has no $heading"
    done
    if [ "$section" = 6 ]; then
        grep -q "^KEYS\$" "$txt" || fail "$name(6) has no KEYS"
        grep -qF -- "$break_chord" "$txt" || fail "$name(6) does not name the break chord $break_chord"
        grep -qF -- "$pause_chord" "$txt" || fail "$name(6) does not name the pause chord $pause_chord"
    fi
    # Every page it refers to, name(6) or name(7), is installed.
    # shellcheck disable=SC2013  # the references are single words
    for ref in $(grep -oE '\b[a-z]+\([67]\)' "$txt" | sort -u); do
        ref_name=${ref%(*} ref_section=$(echo "$ref" | tr -dc 67)
        [ -f "$man/man$ref_section/$ref_name.$ref_section" ] || fail "$name($section) refers to $ref, which is not installed"
    done
done

# "man 6 closetslow" as a user types it, with the installed manual on the path.
MANWIDTH=80 LC_ALL=C.UTF-8 man -M "$man" 6 closetslow 2>/dev/null | grep -q "closetslow" ||
    fail "man 6 closetslow finds no page"

# The menu entries: valid, naming an installed program and an icon at every size.
for p in $windowed; do
    entry="$apps/$p.desktop"
    if [ ! -f "$entry" ]; then fail "applications/$p.desktop is not installed"; continue; fi
    out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects $p.desktop"
    [ -z "$out" ] || fail "desktop-file-validate on $p.desktop: $out"
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    icon_name=$(sed -n 's/^Icon=//p' "$entry")
    [ -x "$prefix/$bindir/$exec_name" ] || fail "$p.desktop runs \"$exec_name\", which is not installed"
    for size in $icon_sizes; do
        png="$icons/${size}x$size/apps/$icon_name.png"
        if [ ! -f "$png" ]; then fail "$p.desktop: no ${size}x$size icon \"$icon_name\""; continue; fi
        # The PNG's own width and height (the first chunk, IHDR, at byte 16).
        dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
        [ "$dims" = "${size}x$size" ] || fail "$png is $dims"
    done
done

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "install check: programs, manual pages, menu entries and icons in place"
