#!/usr/bin/env bash
# Installs what is missing, builds, and starts the emulator; its exit code is the script's.
# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh build -DQDE_BUILD_TESTS=OFF
exec build/qordorvaemu "$@"
