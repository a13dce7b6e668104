#!/usr/bin/env bash
# Installs what is missing, builds, and starts the emulator.
# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh build -DQDE_BUILD_TESTS=OFF
echo "Built the libraries in build/. There is no desktop program yet: the machines run headless under the tests and benchmarks (see README.md)."
