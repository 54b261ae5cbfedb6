#!/usr/bin/env bash
# Runs every test of the builds made by tools/setup.sh: the plain one, then the same suite
# under AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer, where any
# report fails the test that made it.
# Environment: CORVEX_BUILD_DIR (default build), CORVEX_JOBS (default nproc),
# CORVEX_SANITIZERS (default 1; 0 skips the sanitizer runs), CORVEX_SKIP_FUZZ=1 (skip the
# fuzz runs).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

build_dir="${CORVEX_BUILD_DIR:-build}"
jobs="${CORVEX_JOBS:-$(nproc)}"

ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --timeout 600 -j "$jobs"

if [[ "${CORVEX_SANITIZERS:-1}" != 0 ]]; then
    # Ardour's own process cannot load an instrumented bundle: its check runs in the plain build.
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ctest --test-dir "$build_dir-asan" --output-on-failure --no-tests=error --timeout 600 -j "$jobs" -LE 'ardour|vst2'
    # gcc 12's leak checker faults while it walks the dynamic thread-local blocks of the dlopen'ed
    # VST2 plug-in file at exit: those tests run without thread-local roots (which can only make
    # it report more).
    LSAN_OPTIONS="use_tls=0:suppressions=$root/tools/lsan.supp" \
        ctest --test-dir "$build_dir-asan" --output-on-failure --no-tests=error --timeout 600 -j "$jobs" -L vst2 -LE ardour

    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tools/tsan.supp"
    ctest --test-dir "$build_dir-tsan" --output-on-failure --no-tests=error --timeout 600 -j "$jobs" -LE ardour
fi

# Fuzz stage: every *_fuzz target of build-fuzz on its corpus, then fuzzed for a short fixed time.
if [[ "${CORVEX_SKIP_FUZZ:-0}" != 1 ]]; then
    "$root/tools/fuzz.sh" run
fi
