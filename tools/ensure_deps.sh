#!/usr/bin/env bash
# Installs the build tools and libraries with apt-get when any is missing. Quiet when all are there.
set -euo pipefail
need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for pkg in cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libpng-dev pkg-config ccache bison \
  libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri \
  libfreetype-dev fonts-dejavu-core; do
  have_pkg "$pkg" || need+=("$pkg")
done
# The layout check (tools/clang_format.sh) takes clang-format 14 only: another version lays some
# constructs out otherwise.
have_pkg clang-format-14 || need+=(clang-format-14)
# The window, its sound, the Ogg encoder of tools/datagen and the checks that play the window under
# a virtual X server.
for pkg in libsdl2-dev libvorbis-dev vorbis-tools xvfb xdotool x11-apps; do
  have_pkg "$pkg" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"
fi
