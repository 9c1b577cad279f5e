#!/usr/bin/env bash
# Installs what is missing, builds Vexaphon and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build}" bash tools/build.sh
# Nothing of JACK's in /dev/shm is removed here: it may belong to a server of the user's or another
# user's. The tests' servers give back the registry places of this user's servers that died
# (tests/jack/JackRig.cpp) and say so when JACK's registry is full.
cd "${BUILD_DIR:-build}"
ctest --output-on-failure -j"$(nproc)" --timeout 1200
