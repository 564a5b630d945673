#!/bin/sh
# Installs the Debian packages that are missing, with apt-get (as root, or via sudo).
#   tools/setup.sh          what building and running the programs need
#   tools/setup.sh test     that and the test tool chain (tools/test.sh uses this)
#   tools/setup.sh web      what building the pages needs (tools/web.sh uses this)
set -eu

web_packages="emscripten cmake"
build_packages="build-essential cmake pkg-config libsdl2-dev libpng-dev libdeflate-dev"
test_packages="libgtest-dev libbenchmark-dev nlohmann-json3-dev
  xvfb xauth xdotool x11-apps x11-utils openbox imagemagick jq tmux man-db groff-base desktop-file-utils
  pulseaudio pulseaudio-utils
  clang-14 libclang-rt-14-dev libsdl2-gfx-dev"
# The pages and their tests in headless Chromium (tools/test.sh web). Installed apart: where
# one cannot be had, the rest of the tests still run and the web stage fails, naming it.
# Node and npm count as there when their commands are, whoever installed them.
web_test_packages="$web_packages chromium python3 gzip"
command -v node >/dev/null || web_test_packages="$web_test_packages nodejs"
command -v npm >/dev/null || web_test_packages="$web_test_packages npm"

case "${1:-}" in
"") packages=$build_packages ;;
test) packages="$build_packages $test_packages" ;;
web) packages=$web_packages ;;
*)
    echo "usage: tools/setup.sh [test | web]" >&2
    exit 2
    ;;
esac

missing_of() {
    missing=""
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
}
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Another apt-get or dpkg at work on the machine (a package half-installed by it looks
# missing above) is waited for, up to ten minutes, instead of failing at once on its lock.
# apt-get waits for dpkg's locks itself, but not for the package lists' lock that its
# update takes, nor for the download folder's: those are waited for here.
lock_minutes=10
lock="-o DPkg::Lock::Timeout=$((lock_minutes * 60))"
# Whether some process holds a lock on the file: apt's (fcntl) or flock's, both listed in
# /proc/locks by device and inode.
locked() {
    inode=$(stat -c %i "$1" 2>/dev/null) || return 1
    grep -Eq "[0-9a-f]+:[0-9a-f]+:$inode " /proc/locks 2>/dev/null
}
wait_for_lock() {
    locked "$1" || return 0
    echo "setup: waiting for another apt to release $1 (up to $lock_minutes minutes)" >&2
    waited=0
    while locked "$1"; do
        if [ "$waited" -ge $((lock_minutes * 60)) ]; then
            echo "setup: $1 is still held after $lock_minutes minutes; try again later" >&2
            return 1
        fi
        sleep 3
        waited=$((waited + 3))
    done
}
updated=""
apt_install() {
    echo "setup: installing$missing" >&2
    if [ -z "$updated" ]; then
        wait_for_lock /var/lib/apt/lists/lock || return 1
        # shellcheck disable=SC2086
        $sudo apt-get $lock update -qq || return 1
    fi
    updated=1
    wait_for_lock /var/cache/apt/archives/lock || return 1
    # shellcheck disable=SC2086
    $sudo apt-get $lock install -y -qq --no-install-recommends $missing >/dev/null
}

# shellcheck disable=SC2086
missing_of $packages
[ -z "$missing" ] || apt_install
if [ "${1:-}" = test ]; then
    # shellcheck disable=SC2086
    missing_of $web_test_packages
    [ -z "$missing" ] || apt_install || echo "setup: could not install$missing: tools/test.sh fails its web stage" >&2
fi
exit 0
