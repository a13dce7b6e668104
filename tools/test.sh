#!/usr/bin/env bash
# Installs what is missing, builds everything (the benchmarks too) and runs every test.
# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
cd "$(dirname "$0")/.."
# build/ is a RelWithDebInfo build whose debug information is line tables (a backtrace still
# names the lines), which compiles the libraries and links the programs faster; tools/run.sh gives
# the same flags, so that neither rebuilds what the other built. For a debugger's view of the
# variables, configure a folder of your own.
tools/setup.sh build -DQDE_BUILD_TESTS=ON -DQDE_BUILD_BENCH=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
# On a virtual screen of its own, so that the tests that open the program's window have one.
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
    ctest --test-dir build --output-on-failure -j "$(nproc)"
# The fuzz targets, built with clang in a folder of their own (the libraries they link and the
# programs alone); each runs for a short bounded time over its seeds and kept inputs
# (tests/fuzz/CMakeLists.txt).
tools/setup.sh build-fuzz --target fuzz_targets -DCMAKE_CXX_COMPILER=clang++ -DQDE_FUZZ=ON \
    -DQDE_BUILD_TESTS=OFF -DQDE_BUILD_GUI=OFF
ctest --test-dir build-fuzz --output-on-failure -j "$(nproc)"
