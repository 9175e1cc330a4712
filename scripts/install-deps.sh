#!/bin/sh
# Installs every Debian 12 package needed to build, run and test Driftglow.
# Idempotent: apt-get skips what is already installed. Run as root.
set -eu

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps.sh must run as root" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive

packages="
    build-essential cmake ninja-build pkg-config ccache git patch
    clang libclang-rt-14-dev
    juce-modules-source
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev
    libgl-dev libgl1-mesa-dev libgl1-mesa-dri mesa-utils
    libcurl4-gnutls-dev libgtk-3-dev libwebkit2gtk-4.0-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libwebp-dev webp libturbojpeg0-dev libgif-dev
    libtinygltf-dev nlohmann-json3-dev libassimp-dev assimp-testmodels
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    xvfb xauth x11-utils
    ffmpeg imagemagick glslang-tools
"

apt-get update
# shellcheck disable=SC2086
apt-get install -y --no-install-recommends $packages
