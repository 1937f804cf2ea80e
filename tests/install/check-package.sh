#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks it as a user meets it:
#   - the control fields (name, version with the Debian release, architecture, section,
#     maintainer, description, the dependencies dpkg-shlibdeps found and the X libraries opened at
#     run time, Provides, Built-Using), no maintainer scripts, and every path in it, against a list
#     of what may ship;
#   - lintian --pedantic: no tag at all;
#   - reproducible: a second cpack run gives the same bytes, and no file holds the build's paths;
#   - `cmake --install` into a DESTDIR under another prefix, and the unpacked package: from each,
#     glimmerbox-render with no --plugin and an empty HOME loads the plug-in installed beside it
#     and renders bit for bit what the build tree's copy renders; a copy in ~/.vst comes first;
#   - an independent LV2 host (lv2ls) lists the packaged bundle's URI.
#
#   check-package.sh --build DIR --source DIR --version V --render TOOL --plugin SO --lv2-uri URI
set -euo pipefail

while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2 ;;
        --source) source_dir=$2 ;;
        --version) version=$2 ;;
        --render) build_tool=$2 ;;
        --plugin) build_plugin=$2 ;;
        --lv2-uri) lv2_uri=$2 ;;
        *) echo "check-package.sh: unknown argument $1" >&2; exit 64 ;;
    esac
    shift 2
done

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

arch=$(dpkg --print-architecture)
expected_deb=glimmerbox_${version}_${arch}.deb

echo "== building the package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; echo "FAIL: cpack failed" >&2; exit 1; }
deb=$work/pkg/$expected_deb
[ -f "$deb" ] || { ls "$work/pkg" >&2; echo "FAIL: no $expected_deb was made" >&2; exit 1; }

echo "== control fields"
field() { dpkg-deb -f "$deb" "$1"; }
# field, extended regular expression its whole value must match
while read -r name pattern; do
    value=$(field "$name")
    [[ $value =~ ^$pattern$ ]] || fail "control field $name is '$value', expected /$pattern/"
done <<FIELDS
Package glimmerbox
Version ${version//./\\.}
Provides clap-plugin, lv2-plugin, vst-plugin, vst3-plugin
Built-Using fst \\(= [^()]+\\), juce \\(= [^()]+\\)
Architecture $arch
Section sound
Priority optional
Maintainer [^<>]+[[:space:]]<[^@<>[:space:]]+@[^@<>[:space:]]+>
FIELDS

depends=$(field Depends)
depended_on=$(printf '%s\n' "$depends" | tr ',' '\n' | awk '{ print $1 }')
# What the binaries link (dpkg-shlibdeps), and the X libraries the framework opens when a window opens.
# Debian 13 renamed some libraries for 64-bit time (libcurl3t64-gnutls); testing names the curl
# package after its soname (libcurl4-gnutls).
for library in libc6 'libstdc\+\+6' 'libcurl(3|3t64|4)-gnutls' libfreetype6 libx11-6 libxext6 libxcursor1 libxinerama1 \
    libxrandr2 libxrender1; do
    grep -qxE "$library" <<<"$depended_on" || fail "Depends lacks $library (shlibdeps): $depends"
done
description=$(field Description)
[ "$(printf '%s\n' "$description" | wc -l)" -ge 5 ] || fail "the description has no real long text: $description"

dpkg-deb -I "$deb" >"$work/info"
! grep -Eq '^ +[0-9]+ bytes, +[0-9]+ lines +\*? *(preinst|postinst|prerm|postrm) ' "$work/info" ||
    fail "the package has maintainer scripts: $(grep -E 'inst|rm ' "$work/info")"

echo "== contents"
dpkg-deb -c "$deb" >"$work/contents"
# Every file the package may hold; anything else (a test, a helper, a build file) is an error.
allowed='^\./usr/(bin/glimmerbox-render|lib/vst/Glimmerbox\.so|lib/vst3/Glimmerbox\.vst3/.+|lib/lv2/Glimmerbox\.lv2/.+|lib/clap/Glimmerbox\.clap|share/man/man1/glimmerbox-render\.1\.gz|share/doc/glimmerbox/(copyright|README|changelog\.Debian\.gz))$'
required=(
    "-rwxr-xr-x ./usr/bin/glimmerbox-render"
    "-rw-r--r-- ./usr/lib/vst/Glimmerbox.so"
    "-rw-r--r-- ./usr/lib/vst3/Glimmerbox.vst3/Contents/$(uname -m)-linux/Glimmerbox.so"
    "-rw-r--r-- ./usr/lib/lv2/Glimmerbox.lv2/libGlimmerbox.so"
    "-rw-r--r-- ./usr/lib/lv2/Glimmerbox.lv2/manifest.ttl"
    "-rw-r--r-- ./usr/lib/lv2/Glimmerbox.lv2/dsp.ttl"
    "-rw-r--r-- ./usr/lib/clap/Glimmerbox.clap"
    "-rw-r--r-- ./usr/share/man/man1/glimmerbox-render.1.gz"
    "-rw-r--r-- ./usr/share/doc/glimmerbox/copyright"
    "-rw-r--r-- ./usr/share/doc/glimmerbox/README"
    "-rw-r--r-- ./usr/share/doc/glimmerbox/changelog.Debian.gz"
)
for entry in "${required[@]}"; do
    mode=${entry%% *} path=${entry#* }
    grep -Eq "^$mode root/root .* $path$" "$work/contents" || fail "missing or not $mode root/root: $path"
done
while read -r mode owner _ _ _ path; do
    [ "$owner" = root/root ] || fail "$path is owned by $owner"
    case $mode in
        d*) continue ;;
    esac
    [[ $path =~ $allowed ]] || fail "unexpected file in the package: $path"
done <"$work/contents"

echo "== lintian --pedantic"
# Exit status 2: tags at the --fail-on level; 1: lintian itself failed. The package shows no tag
# at all, informational and pedantic ones included; one that does not apply would be overridden
# in the package, with its reason.
lintian_status=0
lintian --pedantic --tag-display-limit 0 --fail-on error,warning "$deb" >"$work/lintian" 2>&1 || lintian_status=$?
cat "$work/lintian"
case $lintian_status in
    0) ;;
    2) fail "lintian reports errors or warnings" ;;
    *) fail "lintian failed to run (exit $lintian_status)" ;;
esac
if grep -Eq '^[EWIPX]: ' "$work/lintian"; then fail "lintian --pedantic shows tags that are not overridden"; fi

echo "== reproducible"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg-again" >"$work/cpack-again.log" 2>&1 ||
    { cat "$work/cpack-again.log" >&2; fail "the second cpack run failed"; }
cmp "$deb" "$work/pkg-again/$expected_deb" || fail "two cpack runs of one build give different packages"
dpkg-deb -x "$deb" "$work/unpacked"
build_abs=$(cd "$build" && pwd -P) source_abs=$(cd "$source_dir" && pwd -P)
while IFS= read -r -d '' file; do
    path=${file#"$work/unpacked"}
    if grep -qaF -e "$build_abs" -e "$source_abs/" "$file"; then
        fail "$path holds a path of the build machine"
    fi
done < <(find "$work/unpacked" -type f -print0)

# One setting of the built-in test signal, rendered through the build tree's own copy.
settings=(--phase1 0.3 --phase2 0.5 --phase3 0.7)
HOME="$work/empty-home" "$build_tool" --plugin "$build_plugin" "${settings[@]}" --test-signal "$work/reference.wav" >/dev/null

# loaded_file INFO PATH: the --info output names PATH as the file loaded.
loaded_file() { awk -v want="$2" '$1 == "file" && $2 == want { found = 1 } END { exit !found }' "$1"; }

check_installed_tool() {
    local label=$1 tool=$2 plugin=$3 home=$work/home-$1
    mkdir -p "$home"
    if ! HOME=$home "$tool" --info >"$work/info-$label" 2>&1; then
        fail "$label: glimmerbox-render --info failed: $(tail -2 "$work/info-$label")"
        return
    fi
    loaded_file "$work/info-$label" "$plugin" ||
        fail "$label: --info did not load $plugin but $(awk '$1 == "file"' "$work/info-$label")"
    HOME=$home "$tool" "${settings[@]}" --test-signal "$work/$label.wav" >/dev/null ||
        fail "$label: render failed"
    cmp -s "$work/reference.wav" "$work/$label.wav" ||
        fail "$label: the render through $plugin differs from the build tree's"

    # The user's own copy wins over the installed one.
    mkdir -p "$home/.vst"
    cp "$plugin" "$home/.vst/Glimmerbox.so"
    HOME=$home "$tool" --info >"$work/info-$label-user" 2>&1 || true
    loaded_file "$work/info-$label-user" "$home/.vst/Glimmerbox.so" ||
        fail "$label: ~/.vst/Glimmerbox.so was not loaded first"
}

echo "== cmake --install into a DESTDIR, prefix /opt/glimmerbox"
DESTDIR="$work/stage" cmake --install "$build" --prefix /opt/glimmerbox >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "cmake --install failed"; }
staged=$work/stage/opt/glimmerbox
for path in bin/glimmerbox-render lib/vst/Glimmerbox.so lib/vst3/Glimmerbox.vst3/Contents/$(uname -m)-linux/Glimmerbox.so \
    lib/lv2/Glimmerbox.lv2/manifest.ttl lib/clap/Glimmerbox.clap share/man/man1/glimmerbox-render.1.gz share/doc/glimmerbox/copyright; do
    [ -f "$staged/$path" ] || fail "cmake --install did not install $path under DESTDIR and the prefix"
done
check_installed_tool staged "$staged/bin/glimmerbox-render" "$staged/lib/vst/Glimmerbox.so"

echo "== the unpacked package"
dpkg-deb -x "$deb" "$work/root"
check_installed_tool package "$work/root/usr/bin/glimmerbox-render" "$work/root/usr/lib/vst/Glimmerbox.so"
# The packaged tool knows nothing of the folder it was built in: it looks only in installed places.
build_path=$(cd "$build" && pwd)
if grep -qF "$build_path" "$work/root/usr/bin/glimmerbox-render"; then
    fail "the packaged glimmerbox-render holds the build folder's path $build_path"
fi
LV2_PATH="$work/root/usr/lib/lv2" lv2ls | grep -qx "$lv2_uri" || fail "lv2ls does not list $lv2_uri in the package's bundle"

if [ "$failures" -ne 0 ]; then
    echo "check-package.sh: $failures check(s) failed" >&2
    exit 1
fi
echo "check-package.sh: $expected_deb passed"
