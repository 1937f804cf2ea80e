#!/usr/bin/env bash
# The product is the same on every release we build on (Debian 12 with JUCE 7, Debian 13 with
# JUCE 8): one fixed input, the built-in test signal at fixed settings, rendered through each of the
# formats, and the state each saves, must match byte for byte the checksums committed in
# reference.sha256 (made from the Debian 12 build). A difference names the file that changed.
#
#   check-reference.sh RENDER_TOOL VST2_SO VST3_BUNDLE LV2_BUNDLE REFERENCE_FILE CLAP_FILE
set -euo pipefail
tool=$1 vst2=$2 vst3=$3 lv2=$4 reference=$5 clap=$6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"
cd "$work"

formats=(vst2 vst3 lv2 clap)

settings=(--phase1 0.2 --phase2 0.4 --phase3 0.6)
for format in "${formats[@]}"; do
    plugin=${!format}
    HOME=$work/home "$tool" --plugin "$plugin" "${settings[@]}" --test-signal "render-$format.wav" >/dev/null
    HOME=$work/home "$tool" --plugin "$plugin" "${settings[@]}" --save-state "state-$format.bin" >/dev/null
done

# Every file named in the reference must exist and match; sha256sum names each that differs.
sha256sum --check --strict "$reference"
expected=$((2 * ${#formats[@]}))
[ "$(grep -c . "$reference")" -eq "$expected" ] ||
    { echo "the reference names $(grep -c . "$reference") files, expected $expected" >&2; exit 1; }
echo "check-reference.sh: the renders and states of all ${#formats[@]} formats match the reference"
