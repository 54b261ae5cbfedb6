#!/usr/bin/env bash
# Installs the Debian packages the build needs, then configures and builds everything.
# Environment: CORVEX_BUILD_DIR (default build), CORVEX_JOBS (default nproc),
# CORVEX_BUILD_TYPE (default Release), CORVEX_SANITIZERS (default 1; 0 skips the sanitizer
# builds <build>-asan and <build>-tsan), CORVEX_SKIP_FUZZ=1 (skip the fuzz build).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

packages=(
    cmake ninja-build g++ pkg-config ccache
    juce-modules-source juce-tools
    libgtest-dev libbenchmark-dev liblilv-dev lsp-plugins-lv2
    libfreetype-dev libfontconfig1-dev fonts-dejavu-core fonts-dejavu-extra
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
    libpng-dev libjpeg-dev zlib1g-dev
    xvfb xauth
    clang-14 libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} > 0)); then
    echo "Installing: ${missing[*]}"
    as_root=()
    if [[ $(id -u) -ne 0 ]]; then
        as_root=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${as_root[@]}" apt-get update
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${packages[@]}"
fi

source "$root/tools/env.sh"

build_dir="${CORVEX_BUILD_DIR:-build}"
jobs="${CORVEX_JOBS:-$(nproc)}"

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${CORVEX_BUILD_TYPE:-Release}"
cmake --build "$build_dir" -j "$jobs"

# The whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer, and under
# ThreadSanitizer, each in its own folder; -O1 keeps them quick to build and to run.
if [[ "${CORVEX_SANITIZERS:-1}" != 0 ]]; then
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
            -DCORVEX_BUILD_BENCHMARKS=OFF
        cmake --build "$build_dir-$kind" -j "$jobs"
    done
fi
ccache --show-stats 2>/dev/null | grep -iE "hits|misses" | head -4 || true

# Fuzz build (clang, libFuzzer, ASan + UBSan) in build-fuzz: tools/fuzz.sh.
if [[ "${CORVEX_SKIP_FUZZ:-0}" != 1 ]]; then
    "$root/tools/fuzz.sh" build
fi
