#!/usr/bin/env bash
# Installs the Debian packages the build needs (also those tools/test.sh needs for its sanitizer
# and fuzz builds), then configures and builds what a user runs: the plug-ins, the tools and
# the plain tests, into one folder. The sanitizer and fuzz trees are built by tools/test.sh.
# Environment: CORVEX_BUILD_DIR (default build), CORVEX_BUILD_TYPE (default Release),
# CORVEX_JOBS (default nproc).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

packages=(
    cmake ninja-build g++ pkg-config ccache patch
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

ccache --show-stats 2>/dev/null | grep -iE "hits|misses" | head -4 || true
