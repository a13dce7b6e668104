#!/bin/sh
# Runs a test program on a virtual X screen of its own. Without xvfb-run the program is skipped
# (exit code 77) with a message, or fails under CI=true.
# SPDX-License-Identifier: GPL-2.0-or-later
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "xvfb-run is missing (Debian packages xvfb and xauth): the X tests are skipped"
    [ "$CI" = true ] && exit 1
    exit 77
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" "$@"
