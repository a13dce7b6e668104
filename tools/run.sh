#!/usr/bin/env bash
# Installs what is missing, builds the program, and starts it; its exit code is the script's.
# It builds in build/, the folder of tools/test.sh, only the program and what it needs, and
# passes no option but the test script's compiler flags (line tables as the debug information):
# a folder that the test script configured keeps its configuration (a fresh one gets the defaults,
# which are the test script's) and its libraries, built once for both.
# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh build --target qordorvaemu "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
exec build/qordorvaemu "$@"
