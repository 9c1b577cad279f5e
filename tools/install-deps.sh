#!/usr/bin/env bash
# Installs the Debian 12 packages Vexaphon needs to build, run and test, or the packages named as
# arguments. Safe to run again.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libfontconfig1-dev libx11-dev fonts-liberation
    # the desktop's opener for the help page and the web site
    xdg-utils
    libjack-jackd2-dev jackd2 jack-tools jack-capture libasound2-dev libasound2-plugins
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev clang-format
    sox libsndfile1-dev sndfile-tools
    # the cabinet's convolution and the resampling of its impulse responses
    libfftw3-dev libsamplerate0-dev
    xvfb xdotool imagemagick x11-utils python3
    # the cabinet tests' reference convolution and resampling
    python3-numpy python3-scipy
    desktop-file-utils man-db dpkg-dev lintian
    xvfb xdotool zenity imagemagick
    # the peers of tools/bench-vs-sox.sh and tools/bench-vs-guitarix.sh
    hyperfine lilv-utils guitarix-lv2
    # the cabinet's benchmark peer
    libzita-convolver-dev
)
if [ $# -gt 0 ]; then
    packages=("$@")
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo -E)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
