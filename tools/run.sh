#!/usr/bin/env bash
# Installs what is missing, builds the program, and starts it; its exit code is the script's.
# It builds in build/, the folder of tools/test.sh, only the program and what it needs, and
# passes no option: a folder that the test script configured keeps its configuration (a fresh one
# gets the defaults) and its libraries, built once for both.
# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh build --target qordorvaemu
exec build/qordorvaemu "$@"
