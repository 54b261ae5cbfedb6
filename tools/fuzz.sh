#!/usr/bin/env bash
# The fuzz build: clang 14 with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   tools/fuzz.sh build   configures and builds every fuzz target of tests/fuzz into build-fuzz
#   tools/fuzz.sh run     runs every *_fuzz executable of that build on its committed corpus,
#                         then fuzzes it for CORVEX_FUZZ_SECONDS (default 25); any crash, hang,
#                         leak or sanitizer report fails. New inputs go to a scratch folder.
#
# Environment: CORVEX_FUZZ_BUILD_DIR (default <CORVEX_BUILD_DIR>-fuzz, that is build-fuzz), CORVEX_JOBS (default nproc; also the
# number of targets fuzzed at once), CORVEX_FUZZ_SECONDS, CORVEX_FUZZ_FORK (workers per target,
# default 1; for long runs by hand), CORVEX_FUZZ_RUNS (stop each target after this many inputs).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source "$root/tools/env.sh"

fuzz_dir="$(realpath -m "${CORVEX_FUZZ_BUILD_DIR:-${CORVEX_BUILD_DIR:-build}-fuzz}")"
jobs="${CORVEX_JOBS:-$(nproc)}"

build()
{
    local sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"

    # With -g ccache hashes the build folder too; a CI clone lives in a new one every time.
    export CCACHE_NOHASHDIR=1

    cmake -S "$root" -B "$fuzz_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DCMAKE_C_FLAGS="$sanitize -fsanitize=fuzzer-no-link" \
        -DCMAKE_CXX_FLAGS="$sanitize -fsanitize=fuzzer-no-link" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DCORVEX_FUZZ=ON -DCORVEX_BUILD_BENCHMARKS=OFF
    cmake --build "$fuzz_dir" -j "$jobs" --target corvex_fuzz_targets
}

# One target: its corpus sits beside the executable as <name>.corpus (a path).
run_one()
{
    local target="$1" seconds="$2"
    local name corpus scratch log status=0
    name="$(basename "$target")"
    corpus="$(cat "$target.corpus")"
    scratch="$(mktemp -d)"
    log="$(mktemp)"

    local options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1)
    [[ -n "${CORVEX_FUZZ_RUNS:-}" ]] && options+=(-runs="$CORVEX_FUZZ_RUNS")
    [[ "${CORVEX_FUZZ_FORK:-1}" -gt 1 ]] && options+=(-fork="$CORVEX_FUZZ_FORK")

    (cd "$scratch" && "$target" "${options[@]}" "$scratch" "$corpus") >"$log" 2>&1 || status=$?

    local runs
    runs="$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | awk '{ s += $NF } END { print s }')"

    if ((status != 0)); then
        echo "FUZZ FAILED: $name (exit $status); its log:"
        tail -n 60 "$log"
        ls "$scratch"/crash-* "$scratch"/timeout-* "$scratch"/leak-* "$scratch"/oom-* 2>/dev/null || true
    else
        echo "fuzz ok: $name, ${runs:-?} inputs in ${seconds} s, corpus $(find "$corpus" -type f | wc -l) seeds"
    fi

    rm -rf "$scratch" "$log"
    return "$status"
}

run()
{
    local seconds="${CORVEX_FUZZ_SECONDS:-25}"
    local targets=()
    mapfile -t targets < <(find "$fuzz_dir" -type f -name '*_fuzz' -perm -u+x | sort)

    if ((${#targets[@]} == 0)); then
        echo "no fuzz targets in $fuzz_dir (run tools/fuzz.sh build first)"
        return 1
    fi

    export -f run_one
    local status=0
    printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1" "$2"' _ {} "$seconds" \
        | tee "$fuzz_dir/fuzz-run.log" || status=$?

    local passed failed
    passed="$(grep -c '^fuzz ok:' "$fuzz_dir/fuzz-run.log" || true)"
    failed="$(grep -c '^FUZZ FAILED:' "$fuzz_dir/fuzz-run.log" || true)"
    echo "fuzz: $passed passed, $failed failed"
    return "$status"
}

case "${1:-}" in
    build) build ;;
    run) run ;;
    *) echo "usage: tools/fuzz.sh build|run" >&2; exit 2 ;;
esac
