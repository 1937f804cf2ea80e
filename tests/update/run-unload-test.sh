#!/usr/bin/env bash
# Runs the unload test where the plug-in's fixed update host resolves to 127.0.0.1: in private
# mount and network namespaces (as root), with only loopback up and a hosts file bound over
# /etc/hosts, on a private virtual display.
#
#     run-unload-test.sh UPDATE_HOST XVFB_RUNNER TEST_PROGRAM [ARGS...]
#
# Without root, or where the namespaces are refused, the program still runs and skips its test
# with the reason (GLIMMERBOX_UNLOAD_SKIP). The exit status is the program's.
set -u

if [ $# -lt 3 ]; then
    echo "usage: $0 UPDATE_HOST XVFB_RUNNER TEST_PROGRAM [ARGS...]" >&2
    exit 2
fi

update_host=${1%%:*}
xvfb_runner=$2
shift 2

if [ "${GLIMMERBOX_UNLOAD_IN_NAMESPACE:-}" = 1 ]; then
    # Inside the new namespaces: nothing done here is seen outside them.
    ip link set lo up || { echo "$0: cannot bring up lo in the network namespace" >&2; exit 1; }

    hosts_file=$(mktemp "${TMPDIR:-/tmp}/glimmerbox-unload-hosts.XXXXXX")
    { cat /etc/hosts; printf '127.0.0.1\t%s\n' "$update_host"; } >"$hosts_file"
    chmod 644 "$hosts_file"
    mount --bind "$hosts_file" /etc/hosts \
        || { rm -f "$hosts_file"; echo "$0: cannot bind a hosts file over /etc/hosts" >&2; exit 1; }
    # The mount keeps the file's content: its name can go now, so that nothing is left to remove
    # and the runner can take this process's place (a kill of this process then reaches it).
    rm -f "$hosts_file"

    exec "$xvfb_runner" "$@"
fi

# shellcheck source=tests/common/update-host-namespaces.sh
. "$(dirname "$0")/../common/update-host-namespaces.sh"
skip=$(update_host_namespace_refusal)

if [ -n "$skip" ]; then
    GLIMMERBOX_UNLOAD_SKIP="$skip" "$@"
    exit $?
fi

if ! command -v ip >/dev/null 2>&1; then
    echo "$0: ip is not installed (Debian package iproute2)" >&2
    exit 1
fi

GLIMMERBOX_UNLOAD_IN_NAMESPACE=1 exec unshare -m -n --propagation private \
    "$0" "$update_host" "$xvfb_runner" "$@"
