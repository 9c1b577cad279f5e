#!/usr/bin/env bash
# Installs what the ARM64 cross build and its test run under qemu need on Debian 12: the cross
# compiler, qemu's user-mode emulator and the arm64 libraries beside the native ones. Safe to run
# again.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" dpkg --add-architecture arm64
fi
bash tools/install-deps.sh g++-aarch64-linux-gnu qemu-user-static \
    libc6:arm64 libstdc++6:arm64 libjack-jackd2-dev:arm64 libasound2-dev:arm64 \
    libgtest-dev:arm64 libgmock-dev:arm64 libbenchmark-dev:arm64 libsndfile1-dev:arm64 \
    libfftw3-dev:arm64 libsamplerate0-dev:arm64 libzita-convolver-dev:arm64
