#!/usr/bin/env bash
# Redraws the control surface's reference pictures (tests/draw/reference/*.png) from the current
# build. Look at every picture before committing it.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${BUILD_DIR:-build}"
cmake --build "$dir" --target test_draw textures
(cd "$dir" && SDL_VIDEODRIVER=dummy VX_UPDATE_REFERENCES=1 ./tests/test_draw --gtest_filter='Reference*')
echo "References written to tests/draw/reference/"
