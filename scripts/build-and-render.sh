#!/usr/bin/env bash
# Builds the plug-in in Release in all four formats, installs them into the user's plug-in
# folders (~/.vst, ~/.vst3, ~/.lv2, ~/.clap) and renders the built-in test signal through each
# installed copy, exactly as a host of that format would load it; the four renders must be identical.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
    -DGLIMMERBOX_BUILD_TESTS=OFF -DGLIMMERBOX_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" -j"$(nproc)" --target Glimmerbox_VST Glimmerbox_VST3 Glimmerbox_LV2 Glimmerbox_CLAP \
    glimmerbox-render

artefacts="$build_dir/Glimmerbox_artefacts/Release"
mkdir -p "$HOME/.vst" "$HOME/.vst3" "$HOME/.lv2" "$HOME/.clap"
install -m 0755 "$artefacts/VST/libGlimmerbox.so" "$HOME/.vst/Glimmerbox.so"
install -m 0755 "$artefacts/CLAP/Glimmerbox.clap" "$HOME/.clap/Glimmerbox.clap"
# A bundle is replaced whole, so that no file of an older build stays behind in it.
for bundle in "$HOME/.vst3/Glimmerbox.vst3:$artefacts/VST3/Glimmerbox.vst3" \
              "$HOME/.lv2/Glimmerbox.lv2:$artefacts/LV2/Glimmerbox.lv2"; do
    target=${bundle%%:*}
    rm -rf "$target.new"
    cp -R "${bundle#*:}" "$target.new"
    rm -rf "$target"
    mv "$target.new" "$target"
done
echo "Installed $HOME/.vst/Glimmerbox.so, $HOME/.vst3/Glimmerbox.vst3, $HOME/.lv2/Glimmerbox.lv2 and" \
    "$HOME/.clap/Glimmerbox.clap"

mkdir -p out
# --force: a run of this script replaces the renders of the one before.
settings=(--force --phase1 0.2 --phase2 0.4 --phase3 0.6)
"$build_dir/tools/glimmerbox-render" --plugin "$HOME/.vst/Glimmerbox.so" "${settings[@]}" --test-signal out/demo.wav
"$build_dir/tools/glimmerbox-render" --plugin "$HOME/.vst3/Glimmerbox.vst3" "${settings[@]}" --test-signal out/demo-vst3.wav
"$build_dir/tools/glimmerbox-render" --plugin "$HOME/.lv2/Glimmerbox.lv2" "${settings[@]}" --test-signal out/demo-lv2.wav
"$build_dir/tools/glimmerbox-render" --plugin "$HOME/.clap/Glimmerbox.clap" "${settings[@]}" --test-signal out/demo-clap.wav
cmp out/demo.wav out/demo-vst3.wav
cmp out/demo.wav out/demo-lv2.wav
cmp out/demo.wav out/demo-clap.wav
echo "The VST2, VST3, LV2 and CLAP renders are identical: out/demo.wav, out/demo-vst3.wav, out/demo-lv2.wav," \
    "out/demo-clap.wav"
