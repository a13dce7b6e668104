#!/usr/bin/env bash
# Runs one fuzz target for a bounded time over its seeds and its kept regression inputs.
# Usage: run_fuzz_target.sh PROGRAM SECONDS WORK_FOLDER REGRESSION_FOLDER [libFuzzer options...]
# The corpus grows in WORK_FOLDER/corpus; a crashing input is written to WORK_FOLDER.
# SPDX-License-Identifier: GPL-2.0-or-later
set -euo pipefail
program=$1
seconds=$2
work=$3
regressions=$4
shift 4
mkdir -p "$work/corpus"
QDE_FUZZ_WRITE_SEEDS="$work/corpus" "$program" >/dev/null
corpora=("$work/corpus")
if [ -d "$regressions" ]; then
    corpora+=("$regressions")
fi
# -rss_limit_mb and -malloc_limit_mb: an input that makes a reader take this much memory is a
# finding of its own.
exec "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -print_final_stats=1 -artifact_prefix="$work/" "$@" "${corpora[@]}"
