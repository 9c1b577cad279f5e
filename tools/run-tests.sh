#!/usr/bin/env bash
# Installs what is missing, builds Vexaphon and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build}" bash tools/build.sh
# A JACK server that died without cleaning up leaves its entry in JACK's shared-memory registry, which
# holds few servers; with no server running, the registry and its segments are stale and would refuse
# the servers the tests start.
if ! pgrep -x jackd >/dev/null 2>&1; then
    rm -rf /dev/shm/jack-shm-registry /dev/shm/jack_db-* /dev/shm/jack-[0-9]* /dev/shm/jack_sem.* \
        /dev/shm/jack_*_[0-9]*_[0-9]* 2>/dev/null || true
fi
cd "${BUILD_DIR:-build}"
ctest --output-on-failure -j"$(nproc)" --timeout 1200
