#!/usr/bin/env bash
# Installs everything the build, the tools and the tests need, from Debian 12's packages.
set -euo pipefail

packages=(
    # build
    cmake g++ make pkg-config ccache juce-modules-source fst-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    # windows under test: virtual display, window manager, real input, screenshots
    xvfb xauth twm xdotool imagemagick x11-utils libxtst-dev
    # X core fonts for twm (run-under-xvfb.sh itself needs only the server's built-in "fixed")
    xfonts-base
    # a Japanese font, for the Japanese about window
    fonts-ipafont-gothic
    # update check tests: the endpoint under PHP's built-in server, a test certificate authority,
    # the local HTTPS server, and a private mount namespace to trust it in
    php-cli openssl python3 util-linux iproute2
    # sanitizer and fuzz builds
    clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
