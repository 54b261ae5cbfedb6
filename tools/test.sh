#!/usr/bin/env bash
# Brings the plain build made by tools/setup.sh up to date and runs its tests; then builds (on
# first use, incrementally after that) and runs the same suite under AddressSanitizer +
# UndefinedBehaviorSanitizer (<build>-asan) and under ThreadSanitizer (<build>-tsan), where any
# report fails the test that made it; then builds and runs the fuzz targets (<build>-fuzz,
# tools/fuzz.sh).
# Environment: CORVEX_BUILD_DIR (default build), CORVEX_BUILD_TYPE (default Release; the plain
# build only: the sanitizer trees are always -O1 -g), CORVEX_JOBS (default nproc),
# CORVEX_SANITIZERS (default 1; 0 skips the sanitizer builds and runs), CORVEX_SKIP_FUZZ=1
# (skips the fuzz build and runs).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source "$root/tools/env.sh"

build_dir="${CORVEX_BUILD_DIR:-build}"
jobs="${CORVEX_JOBS:-$(nproc)}"

if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
    echo "test.sh: no build in $build_dir; run tools/setup.sh first" >&2
    exit 1
fi

# The plain build: the same configuration as tools/setup.sh, brought up to date.
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${CORVEX_BUILD_TYPE:-Release}" > /dev/null
cmake --build "$build_dir" -j "$jobs"
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --timeout 600 -j "$jobs"

if [[ "${CORVEX_SANITIZERS:-1}" != 0 ]]; then
    # The whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer, and under
    # ThreadSanitizer, each in its own folder; -O1 keeps them quick to build and to run.
    declare -A sanitizer_flags=(
        [asan]="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
        [tsan]="-fsanitize=thread"
    )
    for kind in asan tsan; do
        flags="${sanitizer_flags[$kind]} -fno-omit-frame-pointer -g"
        cmake -S "$root" -B "$build_dir-$kind" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
            -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
            -DCMAKE_EXE_LINKER_FLAGS="${sanitizer_flags[$kind]}" \
            -DCMAKE_SHARED_LINKER_FLAGS="${sanitizer_flags[$kind]}" \
            -DCMAKE_MODULE_LINKER_FLAGS="${sanitizer_flags[$kind]}" \
            -DCORVEX_BUILD_BENCHMARKS=OFF > /dev/null
        cmake --build "$build_dir-$kind" -j "$jobs"
    done

    # Ardour's own process cannot load an instrumented bundle: its check runs in the plain build.
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    # gcc 12's leak checker faults ("Tracer caught signal 11") while it walks the dynamic
    # thread-local blocks of a dlopen'ed plug-in (the VST2 file, the VST3 bundle in process) at
    # exit, depending on how the test binary happens to be laid out: every test runs without
    # thread-local roots (which can only make it report more), and the summary of the loader's
    # suppressed findings stays out of the output the tests read.
    LSAN_OPTIONS="use_tls=0:print_suppressions=0:suppressions=$root/tools/lsan.supp" \
        ctest --test-dir "$build_dir-asan" --output-on-failure --no-tests=error --timeout 600 -j "$jobs" -LE ardour

    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tools/tsan.supp"
    ctest --test-dir "$build_dir-tsan" --output-on-failure --no-tests=error --timeout 600 -j "$jobs" -LE ardour
    # With the editor open in a host's window the plug-in runs on the host's thread: the storm
    # test passes with no suppression at all.
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
        ctest --test-dir "$build_dir-tsan" --output-on-failure --no-tests=error --timeout 600 -R '^Vst3Storm\.'
fi

# Fuzz stage: every *_fuzz target, built into <build>-fuzz, on its corpus, then fuzzed for a
# short fixed time.
if [[ "${CORVEX_SKIP_FUZZ:-0}" != 1 ]]; then
    export CORVEX_FUZZ_BUILD_DIR="${CORVEX_FUZZ_BUILD_DIR:-$build_dir-fuzz}"
    "$root/tools/fuzz.sh" build
    "$root/tools/fuzz.sh" run
fi
