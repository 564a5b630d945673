#!/bin/sh
# Installs the Debian packages that are missing, with apt-get (as root, or via sudo).
#   tools/setup.sh          what building and running the programs need
#   tools/setup.sh test     that and the test tool chain (tools/test.sh uses this)
set -eu

build_packages="build-essential cmake pkg-config libsdl2-dev libpng-dev"
test_packages="libgtest-dev libbenchmark-dev nlohmann-json3-dev
  xvfb xauth xdotool x11-apps x11-utils openbox imagemagick jq tmux man-db groff-base desktop-file-utils
  pulseaudio pulseaudio-utils
  clang-14 libclang-rt-14-dev"

case "${1:-}" in
"") packages=$build_packages ;;
test) packages="$build_packages $test_packages" ;;
*)
    echo "usage: tools/setup.sh [test]" >&2
    exit 2
    ;;
esac

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "setup: installing$missing" >&2
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
