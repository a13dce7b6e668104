#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, then configures and builds.
# Usage: tools/setup.sh [build-dir] [extra cmake arguments...]
# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build libgtest-dev libgmock-dev imagemagick zlib1g-dev nasm dosfstools mtools genisoimage)
# clang and its runtime libraries (libFuzzer, the sanitizers) build the fuzz targets.
packages+=(clang libclang-rt-dev)
# Qt 6 and ALSA for the window toolkit and the program; Xvfb, xauth, xdotool and the X resource
# tools for the tests that run the real program on a virtual screen.
packages+=(qt6-base-dev libqt6opengl6-dev qt6-multimedia-dev libasound2-dev libxcb1-dev pkg-config)
packages+=(xvfb xauth xdotool x11-xserver-utils x11-utils)
# locales: the en_US source and charmaps from which a lexer test compiles an 8-bit locale.
packages+=(locales)
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
fi

build_dir=${1:-build}
shift || true
cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null
cmake --build "$build_dir"
