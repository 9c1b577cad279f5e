#!/usr/bin/env bash
# Installs what is missing, builds Vexaphon and re-amps the bundled dry guitar take through a
# few effects into the build folder's demo-out.wav, printing the levels as it goes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
out=$build/demo-out.wav
bash tools/install-deps.sh
BUILD_DIR=$build bash tools/build.sh
"$build/vexaphon-render" \
    --set 14:0.01,0.1,300 \
    --set 16:1,3000,0.7,1,80,0.7,0,1000,1 \
    --set 4:0.6,0.35,0.3,3,0.08,0.6,0.01,0.2 \
    --set 3:0.8,0.12,0.25 \
    --tail 2 --report levels \
    demo/guitar-dry.wav "$out"
echo "Wrote $out"
