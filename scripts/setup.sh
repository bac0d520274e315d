#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tests and the standalone program need.
set -euo pipefail

packages=(
    juce-modules-source lv2-dev fst-dev cmake g++ make pkg-config ccache git
    libflac-dev libvorbis-dev libogg-dev libjpeg-dev libpng-dev libexpat1-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev
    libgl-dev libcurl4-openssl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth fonts-dejavu-core openbox
)

if [ "$(id -u)" -eq 0 ]; then
    run_as_root=()
else
    run_as_root=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
    "${run_as_root[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${run_as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
