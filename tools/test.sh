#!/usr/bin/env bash
# Runs every test of the build made by tools/setup.sh.
# Environment: CORVEX_BUILD_DIR (default build), CORVEX_JOBS (default nproc),
# CORVEX_SKIP_FUZZ=1 (skip the fuzz runs).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

build_dir="${CORVEX_BUILD_DIR:-build}"
jobs="${CORVEX_JOBS:-$(nproc)}"

ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --timeout 600 -j "$jobs"

# Fuzz stage: every *_fuzz target of build-fuzz on its corpus, then fuzzed for a short fixed time.
if [[ "${CORVEX_SKIP_FUZZ:-0}" != 1 ]]; then
    "$root/tools/fuzz.sh" run
fi
