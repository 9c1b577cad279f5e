#!/usr/bin/env bash
# Installs what is missing, builds Vexaphon and starts it in its window. Without a display it says
# so and runs the offline demo instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display here (DISPLAY is not set), so Vexaphon's window cannot open."
    echo "Running the offline demo instead: a dry guitar take re-amped into ${BUILD_DIR:-build}/demo-out.wav."
    exec bash tools/run-demo.sh
fi
if ! JACK_NO_START_SERVER=1 jack_lsp >/dev/null 2>&1; then
    echo "No JACK server is running: the window opens silent. Start one (for example \"jackd -d alsa\","
    echo "or PipeWire with pipewire-jack) and start Vexaphon again to hear it."
fi
cd "${BUILD_DIR:-build}"
exec ./vexaphon "$@"
