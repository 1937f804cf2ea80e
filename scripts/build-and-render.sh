#!/usr/bin/env bash
# Builds the plug-in in Release, installs it into ~/.vst/ and renders the built-in demo signal
# through the installed binary, exactly as a host would load it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
    -DGLIMMERBOX_BUILD_TESTS=OFF -DGLIMMERBOX_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" -j"$(nproc)" --target Glimmerbox_VST glimmerbox-render

vst_dir="$HOME/.vst"
mkdir -p "$vst_dir"
install -m 0755 "$build_dir/Glimmerbox_artefacts/Release/VST/libGlimmerbox.so" "$vst_dir/Glimmerbox.so"
echo "Installed $vst_dir/Glimmerbox.so"

mkdir -p out
"$build_dir/tools/glimmerbox-render" --plugin "$vst_dir/Glimmerbox.so" \
    --phase1 0.2 --phase2 0.4 --phase3 0.6 out/demo.wav
