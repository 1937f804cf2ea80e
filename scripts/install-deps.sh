#!/usr/bin/env bash
# Installs from Debian's packages what the project needs, on Debian 12 (bookworm), 13 (trixie) or
# testing (forky, the coming Debian 14):
#   install-deps.sh build   building, installing, packaging and rendering (scripts/build-and-render.sh)
#   install-deps.sh         that and everything the tests and benchmarks need (scripts/test.sh)
set -euo pipefail

build_packages=(
    cmake g++ make pkg-config ccache juce-modules-source fst-dev
    # the LV2 plug-in's own entry points
    lv2-dev
    # the .deb: CPack's dependency scan (dpkg-shlibdeps) and the file types it reads
    dpkg-dev file
)

# The sanitizer runtimes come with the release's default clang. Testing has no VERSION_ID in
# /etc/os-release (only once it is released), so the release is told by its code name.
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-${VERSION_ID:-}}")
# From Debian 13 on, other makers' CLAP plug-ins check our CLAP host's side of the interface.
other_clap_plugins=()
case "$release" in
    bookworm | 12) clang_runtime=libclang-rt-14-dev ;;
    trixie | 13)
        clang_runtime=libclang-rt-19-dev
        other_clap_plugins=(lsp-plugins-clap dpf-plugins-clap)
        ;;
    forky)
        clang_runtime=libclang-rt-21-dev
        other_clap_plugins=(lsp-plugins-clap dpf-plugins-clap)
        ;;
    *)
        echo "install-deps.sh: Debian 12, 13 or testing (forky) expected, this is '${release:-unknown}'" >&2
        exit 1
        ;;
esac

test_packages=(
    # the package test: lintian's verdict, and an LV2 host of its own that lists the bundle
    lintian lilv-utils
    # LV2 bundle checks: sord_validate and sordi (the LV2 schemas: lv2-dev; lv2info and lv2apply:
    # lilv-utils)
    sordi
    # tests and benchmarks; the render tool's tests trace its system calls, and its benchmark
    # times it beside sox's copy of the same file
    libgtest-dev libgmock-dev libbenchmark-dev strace sox
    # DPF's 3BandEQ and CycleShifter: other plug-ins timed through the same VST2 hosting, for scale
    dpf-plugins-vst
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
    clang "$clang_runtime"
    "${other_clap_plugins[@]}"
)

case "${1:-all}" in
    build) packages=("${build_packages[@]}") ;;
    all) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
    *)
        echo "usage: install-deps.sh [build]" >&2
        exit 64
        ;;
esac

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

# Another apt or dpkg run (an unattended upgrade, a second set-up script) holds their locks for a
# while: wait for it rather than fail.
apt_wait=(-o DPkg::Lock::Timeout=900)
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get "${apt_wait[@]}" update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${apt_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
