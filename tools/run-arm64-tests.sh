#!/usr/bin/env bash
# Cross-builds the headless programs and the tests for 64-bit ARM (build-arm64) and runs the unit
# tests under qemu-aarch64: every test but the JACK and soak ones. Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-cross-deps.sh
dir="${BUILD_DIR:-build-arm64}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DVX_GUI=OFF "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
cd "$dir"
ctest --output-on-failure -j"$(nproc)" --timeout 600 -LE 'soak|jack'
