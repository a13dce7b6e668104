#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, then configures and builds.
# Usage: tools/setup.sh [build-dir] [--target NAME]... [extra cmake arguments...]
# A folder that is configured already is configured again only when an argument -DNAME=VALUE
# differs from its cache (or another kind of argument is given); otherwise the build alone runs
# (and reruns CMake by itself where a CMakeLists.txt changed). With --target only the named
# targets and what they need are built, else everything.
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
targets=()
cmake_args=()
while [ $# -gt 0 ]; do
    if [ "$1" = --target ]; then
        targets+=(--target "$2")
        shift 2
    else
        cmake_args+=("$1")
        shift
    fi
done

# Whether the folder's cache lacks one of the arguments' values. A compiler named without a
# folder is compared as the path the cache keeps for it.
needs_configure() {
    local cache=$build_dir/CMakeCache.txt arg name value cached
    [ -f "$cache" ] && [ -f "$build_dir/build.ninja" ] || return 0
    for arg in "${cmake_args[@]}"; do
        [[ $arg =~ ^-D([A-Za-z0-9_]+)(:[A-Z]+)?=(.*)$ ]] || return 0
        name=${BASH_REMATCH[1]}
        value=${BASH_REMATCH[3]}
        if [[ $name == *_COMPILER && $value != */* ]]; then
            value=$(command -v "$value") || return 0
        fi
        cached=$(sed -n "s/^$name:[A-Z]*=//p" "$cache")
        [ "$cached" = "$value" ] || return 0
    done
    return 1
}

if needs_configure; then
    cmake -S . -B "$build_dir" -G Ninja "${cmake_args[@]}" >/dev/null
fi
cmake --build "$build_dir" "${targets[@]}"
