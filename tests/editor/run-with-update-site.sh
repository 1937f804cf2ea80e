#!/usr/bin/env bash
# Runs a window test where the plug-in's fixed update host is this machine and trusted: in private
# mount and network namespaces (as root), with only loopback up, a hosts file that sends the update
# host to 127.0.0.1, and a copy of the system's certificate store that trusts a certificate
# authority made here. The test starts its own HTTPS servers with the certificate and key named by
# GLIMMERBOX_SITE_CERT and GLIMMERBOX_SITE_KEY on port GLIMMERBOX_SITE_PORT.
#
#     run-with-update-site.sh UPDATE_HOST XVFB_RUNNER TEST_PROGRAM [ARGS...]
#
# Without root, or where the namespaces are refused, the program still runs, with the reason in
# GLIMMERBOX_SITE_SKIP: the tests that need the site skip. The exit status is the program's.
set -u

if [ $# -lt 3 ]; then
    echo "usage: $0 UPDATE_HOST XVFB_RUNNER TEST_PROGRAM [ARGS...]" >&2
    exit 2
fi

update_host=$1
host_name=${update_host%%:*}
port=443
case "$update_host" in *:*) port=${update_host##*:} ;; esac
xvfb_runner=$2
shift 2

if [ "${GLIMMERBOX_SITE_IN_NAMESPACE:-}" = 1 ]; then
    # Inside the new namespaces: nothing done here is seen outside them.
    work_dir=$(mktemp -d "${TMPDIR:-/tmp}/glimmerbox-site.XXXXXX")
    trap 'rm -rf "$work_dir"' EXIT
    # The test's paths may be relative to where it was started.
    xvfb_runner=$(realpath "$xvfb_runner")
    case "$1" in */*) program=$(realpath "$1"); shift; set -- "$program" "$@" ;; esac
    cd "$work_dir" || exit 1

    ip link set lo up || { echo "$0: cannot bring up lo in the network namespace" >&2; exit 1; }

    { cat /etc/hosts; printf '127.0.0.1\t%s\n' "$host_name"; } >hosts
    chmod 644 hosts
    mount --bind hosts /etc/hosts || { echo "$0: cannot bind a hosts file over /etc/hosts" >&2; exit 1; }

    printf 'subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$host_name" >server.ext
    if ! { openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
               -subj "/CN=Glimmerbox window test authority" \
               -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
               -keyout ca.key -out ca.pem &&
           openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$host_name" \
               -keyout site.key -out site.csr &&
           openssl x509 -req -in site.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
               -extfile server.ext -out site.pem; } 2>openssl.log; then
        echo "$0: cannot make the test certificates" >&2
        cat openssl.log >&2
        exit 1
    fi

    # The system's store plus the test authority, in both the bundle and the hashed folder.
    cp -a /etc/ssl/certs store
    cat ca.pem >>store/ca-certificates.crt
    cp ca.pem store/glimmerbox-window-test-authority.pem
    ln -s glimmerbox-window-test-authority.pem "store/$(openssl x509 -hash -noout -in ca.pem).0"
    mount --bind store /etc/ssl/certs || { echo "$0: cannot bind the certificate store" >&2; exit 1; }

    GLIMMERBOX_SITE_CERT="$work_dir/site.pem" GLIMMERBOX_SITE_KEY="$work_dir/site.key" \
        GLIMMERBOX_SITE_PORT="$port" "$xvfb_runner" "$@"
    exit $?
fi

# shellcheck source=tests/common/update-host-namespaces.sh
. "$(dirname "$0")/../common/update-host-namespaces.sh"
skip=$(update_host_namespace_refusal)
if [ -z "$skip" ] && { ! command -v ip >/dev/null 2>&1 || ! command -v openssl >/dev/null 2>&1; }; then
    skip="ip (iproute2) and openssl are needed to set up the update site"
fi

if [ -n "$skip" ]; then
    GLIMMERBOX_SITE_SKIP="$skip" "$xvfb_runner" "$@"
    exit $?
fi

GLIMMERBOX_SITE_IN_NAMESPACE=1 exec unshare -m -n --propagation private \
    "$0" "$update_host" "$xvfb_runner" "$@"
