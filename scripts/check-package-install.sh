#!/usr/bin/env bash
# Builds the Debian package and installs it on THIS system with apt, then checks it as a user
# meets it and removes it again. Run it as root on a throw-away Debian 12 or 13 system (a brand-new
# root: ../shared/tools/fresh-debian.sh [--suite trixie] . 'bash scripts/check-package-install.sh'),
# never on a machine whose /usr/lib/vst, /usr/lib/vst3 or /usr/lib/lv2 you care about.
#   1. install-deps.sh build, a Release build without tests as a distribution builds it (no path of
#      the build tree in the render tool) or the Release tree BUILD_DIR names, cpack -G DEB;
#      lintian --pedantic (installed here if missing) shows no tag at all (no error, warning,
#      informational or pedantic remark);
#   2. apt-get install ./glimmerbox_<version>-1~deb<release>u1_<arch>.deb;
#   3. glimmerbox-render from the PATH, with an empty HOME and no --plugin: --info loads
#      /usr/lib/vst/Glimmerbox.so, and a render is bit for bit the build tree's;
#   4. lv2ls (lilv-utils, installed here if missing) lists the plug-in's URI;
#   5. apt-get remove leaves none of the package's files.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build-package}
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
step() { echo "== $*"; }

step "dependencies (build set)"
bash scripts/install-deps.sh build

step "build and package ($build_dir)"
configure_args=(-DCMAKE_BUILD_TYPE=Release)
# A Release tree that is already there (CI passes the one its Release tests built: BUILD_DIR=build-test)
# is packaged as it stands, with the flags it was built with and nothing compiled again; a new one is
# configured as a distribution builds it, without tests or benchmarks. Either way the package holds
# only what the install rules name.
[ -f "$build_dir/CMakeCache.txt" ] || configure_args+=(-DGLIMMERBOX_BUILD_TESTS=OFF -DGLIMMERBOX_BUILD_BENCHMARKS=OFF)
cmake -S . -B "$build_dir" "${configure_args[@]}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target glimmerbox-render
(cd "$build_dir" && cpack -G DEB >/dev/null)
deb=$(realpath "$build_dir"/glimmerbox_*_"$(dpkg --print-architecture)".deb)
version=$(dpkg-deb -f "$deb" Version)
echo "built $deb"

step "lintian --pedantic"
command -v lintian >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends lintian >/dev/null
lintian_out=$(mktemp)
lintian_status=0
lintian --pedantic --tag-display-limit 0 --fail-on error,warning "$deb" >"$lintian_out" 2>&1 || lintian_status=$?
cat "$lintian_out"
[ "$lintian_status" -eq 0 ] || fail "lintian --pedantic reports errors or warnings (exit $lintian_status)"
if grep -Eq '^[EWIPX]: ' "$lintian_out"; then fail "lintian --pedantic shows tags that are not overridden"; fi
rm -f "$lintian_out"
echo "lintian --pedantic: no tags"

step "apt-get install $deb"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null

step "glimmerbox-render from the PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"
tool=$(command -v glimmerbox-render) || fail "glimmerbox-render is not on the PATH"
[ "$tool" = /usr/bin/glimmerbox-render ] || fail "glimmerbox-render on the PATH is $tool"
HOME=$work/home glimmerbox-render --info >"$work/info"
awk '$1 == "file" && $2 == "/usr/lib/vst/Glimmerbox.so" { found = 1 } END { exit !found }' "$work/info" ||
    fail "--info did not load /usr/lib/vst/Glimmerbox.so: $(awk '$1 == "file"' "$work/info")"
settings=(--phase1 0.3 --phase2 0.5 --phase3 0.7)
HOME=$work/home glimmerbox-render "${settings[@]}" --test-signal "$work/system.wav" >/dev/null
HOME=$work/home "$build_dir/tools/glimmerbox-render" --plugin "$build_dir/Glimmerbox_artefacts/Release/VST/libGlimmerbox.so" \
    "${settings[@]}" --test-signal "$work/build-tree.wav" >/dev/null
cmp "$work/system.wav" "$work/build-tree.wav" || fail "the render through the system copy differs from the build tree's"

step "lv2ls"
command -v lv2ls >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends lilv-utils >/dev/null
lv2_uri=$(sed -n 's/^GLIMMERBOX_LV2_URI:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
HOME=$work/home lv2ls | grep -qxF "$lv2_uri" || fail "lv2ls does not list $lv2_uri"

step "apt-get remove glimmerbox"
dpkg -L glimmerbox >"$work/files"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq glimmerbox >/dev/null
left=0
while read -r path; do
    # Folders such as /usr or /usr/share/man belong to other packages too; the package's own are
    # removed when empty.
    if [ -e "$path" ] && { [ ! -d "$path" ] || [[ $path =~ ^/usr/(lib/(vst|vst3|lv2)/Glimmerbox|share/doc/glimmerbox) ]]; }; then
        echo "left behind: $path" >&2
        left=$((left + 1))
    fi
done <"$work/files"
[ "$left" -eq 0 ] || fail "apt-get remove left $left of the package's files"

if [ "$failures" -ne 0 ]; then
    echo "check-package-install.sh: $failures check(s) failed" >&2
    exit 1
fi
echo "check-package-install.sh: glimmerbox $version installs, renders, lists and removes cleanly"
