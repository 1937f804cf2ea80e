#!/usr/bin/env bash
# Runs commands in a brand-new Debian root (debootstrap + chroot) holding a clone of this
# repository's committed HEAD, as a new user's machine would be: nothing installed but the minimal
# base system, so a missing install step fails here.
#
#   .ci/fresh-debian.sh --suite bookworm|trixie [--begin|--continue] 'command one' ['command two' ...]
#
# --begin makes the root and runs the commands, then keeps the root for a later --continue run, which
# runs its commands there and removes it: the part of a stage that waits on the network and the
# package manager can go on while this machine compiles something else. A failing --begin removes
# the root; a --continue without a kept root fails.
#
# Needs root. What stays between runs on one machine, under GLIMMERBOX_CI_CACHE (default
# /var/tmp/glimmerbox-ci): the minimal base system of each release (made once with debootstrap
# from the first Debian mirror in this machine's apt sources), the .deb files apt downloaded, and
# the compiler cache. The root itself is made anew from the base on every run and removed after.
# Each command's output goes to <root>.log/<n>.log and its last lines are shown when it fails;
# the exit status is the first failing command's.
set -euo pipefail

suite= phase=whole
while [ $# -gt 0 ]; do
    case $1 in
        --suite) suite=${2:-}; shift 2 ;;
        --begin) phase=begin; shift ;;
        --continue) phase=continue; shift ;;
        *) break ;;
    esac
done
case $suite in
    bookworm | trixie) ;;
    *) echo "usage: fresh-debian.sh --suite bookworm|trixie [--begin|--continue] 'command' ..." >&2; exit 64 ;;
esac
[ $# -ge 1 ] || { echo "fresh-debian.sh: no command" >&2; exit 64; }

project=$(cd "$(dirname "$0")/.." && pwd)
cache=${GLIMMERBOX_CI_CACHE:-/var/tmp/glimmerbox-ci}
base=$cache/base-$suite
root=$cache/root-$suite
logs=$root.log
mkdir -p "$cache/apt-$suite" "$cache/ccache-$suite"

mirror=$(grep -h -o -E '^URIs: *[^ ]+/debian$' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1 | sed 's/^URIs: *//' || true)
[ -n "$mirror" ] || mirror=$(grep -h -o -E '^deb +[^ ]+/debian +[a-z]+ ' /etc/apt/sources.list 2>/dev/null | head -1 | awk '{print $2}' || true)
[ -n "$mirror" ] || { echo "fresh-debian.sh: no Debian mirror in this machine's apt sources" >&2; exit 1; }

mounts=(proc sys dev var/cache/apt/archives root/.ccache)
unmount_all() {
    local m
    for m in "${mounts[@]}"; do umount -l "$root/$m" 2>/dev/null || true; done
    umount -l "$root" 2>/dev/null || true
}
keep_root=0
remove_root() {
    [ "$keep_root" = 1 ] && return
    unmount_all
    rm -rf "$root" "$root.kept"
}

make_root() {
    if [ ! -x "$base/bin/bash" ]; then
        command -v debootstrap >/dev/null ||
            { apt-get -o DPkg::Lock::Timeout=900 update -qq &&
                DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq debootstrap >/dev/null; }
        rm -rf "$base"
        echo "== making a minimal Debian $suite base in $base (once)"
        start=$(date +%s)
        debootstrap --variant=minbase "$suite" "$base" "$mirror" >"$base.debootstrap.log" 2>&1 ||
            { echo "debootstrap failed, see $base.debootstrap.log" >&2; rm -rf "$base"; exit 1; }
        echo "   made in $(($(date +%s) - start)) s"
    fi

    unmount_all
    rm -rf "$root" "$root.kept" "$logs"
    cp -a "$base" "$root"
    mkdir -p "$logs" "$root/var/cache/apt/archives" "$root/root/.ccache"
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    git clone -q "$project" "$root/root/project"
    # The root is a mount point of its own, as on a real system: the tests that run a private X server
    # in private mount and network namespaces (unshare) are refused in a chroot whose root is not one.
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --make-rslave "$root/sys"
    mount --rbind /dev "$root/dev"
    mount --make-rslave "$root/dev"
    mount --bind "$cache/apt-$suite" "$root/var/cache/apt/archives"
    mount --bind "$cache/ccache-$suite" "$root/root/.ccache"
    # Keep the downloaded .deb files for the next run.
    echo 'Binary::apt::APT::Keep-Downloaded-Packages "true";' >"$root/etc/apt/apt.conf.d/10keep-downloads"
}

trap remove_root EXIT
trap 'exit 143' TERM INT
if [ "$phase" = continue ]; then
    [ -e "$root.kept" ] || { echo "fresh-debian.sh: no root kept by a --begin run in $root" >&2; exit 1; }
    rm -f "$root.kept"
else
    make_root
fi

rc=0 n=$(find "$logs" -maxdepth 1 -type f -name "*.log" | wc -l)
for cmd in "$@"; do
    n=$((n + 1))
    echo "== fresh Debian $suite: $cmd"
    start=$(date +%s)
    if chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 CCACHE_DIR=/root/.ccache \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        bash -lc "cd /root/project && $cmd" </dev/null >"$logs/$n.log" 2>&1; then
        echo "   ok in $(($(date +%s) - start)) s"
    else
        code=$?
        echo "   FAILED with exit $code after $(($(date +%s) - start)) s; last lines of its log:"
        tail -n 40 "$logs/$n.log" | sed 's/^/   | /'
        [ $rc -ne 0 ] || rc=$code
    fi
    # The closing lines of the test runners, so that CI's log shows what ran.
    grep -E '^[0-9]+% tests passed|^Total Test time|^=== .* (built|done) in [0-9]+ s|check-package-install.sh:' "$logs/$n.log" | sed 's/^/   | /' || true
done
if [ "$phase" = begin ] && [ $rc -eq 0 ]; then
    keep_root=1
    touch "$root.kept"
fi
exit $rc
