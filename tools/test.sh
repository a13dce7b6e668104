#!/usr/bin/env bash
# Installs what is missing, builds everything (the benchmarks too) and runs every test.
# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh build -DQDE_BUILD_TESTS=ON -DQDE_BUILD_BENCH=ON
ctest --test-dir build --output-on-failure -j "$(nproc)"
