#!/bin/sh
# Installs the Debian packages the build and the tests need, where they are missing.
set -eu

packages="build-essential cmake pkg-config libsdl2-dev libpng-dev libgtest-dev libbenchmark-dev
  xvfb xauth xdotool x11-apps x11-utils openbox imagemagick tmux man-db groff-base desktop-file-utils
  clang-14 libclang-rt-14-dev"

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "setup: installing$missing" >&2
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Another apt-get or dpkg at work on the machine (a package half-installed by it looks
# missing above) is waited for, up to ten minutes, instead of failing at once on its lock.
lock="-o DPkg::Lock::Timeout=600"
# shellcheck disable=SC2086
$sudo apt-get $lock update -qq
# shellcheck disable=SC2086
$sudo apt-get $lock install -y -qq --no-install-recommends $missing >/dev/null
