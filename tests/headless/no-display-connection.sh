#!/usr/bin/env bash
# A headless host (DISPLAY unset) loads the plug-in, processes audio, saves and restores its state
# and unloads it, while an X server listens on :0, where the framework looks when DISPLAY is unset.
# The plug-in must never connect to that server:
#   no-display-connection.sh PROBE PLUGIN WORKDIR idle   the server's audit log shows no client of ours
#   no-display-connection.sh PROBE PLUGIN WORKDIR kill   the same, and the server is stopped while the
#                                                        plug-in is loaded: the host finishes normally
# The server runs in a private mount and network namespace (its socket folder, its abstract
# socket, no lock file), so neither a display of this machine nor another test's server is seen or
# disturbed. Needs root.
set -euo pipefail

skip() {
    echo "SKIP: $1"
    exit 77
}

if [ "${1:-}" != "--inside" ]; then
    [ "$(id -u)" -eq 0 ] || skip "needs root for a private mount and network namespace"
    for tool in unshare Xvfb xdpyinfo; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
    # A chroot (whose root is no mount point) or a container may refuse private namespaces.
    unshare --mount --net --propagation private true 2>/dev/null ||
        skip "private mount and network namespaces are refused here, so no private X server can run"
    exec timeout 50 unshare --mount --net --propagation private "$0" --inside "$@"
fi

probe=$2 plugin=$3 workdir=$4 mode=$5
mkdir -p "$workdir"
log="$workdir/xvfb-$mode.log"
ready="$workdir/probe-$mode.ready"
go="$workdir/probe-$mode.go"
rm -f "$log" "$ready" "$go"

# A private socket directory, and no lock file: a display :0 of this machine stays untouched, and
# the rest of /tmp (where the build tree may live) stays visible.
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix

Xvfb :0 -nolock -nolisten tcp -audit 4 >"$log" 2>&1 &
server=$!
host=""
stop_server() {
    kill "$server" 2>/dev/null || return 0
    wait "$server" 2>/dev/null || true
}
clean_up() {
    [ -z "$host" ] || kill "$host" 2>/dev/null || true
    stop_server
}
trap clean_up EXIT
trap 'exit 1' INT TERM

for _ in $(seq 100); do
    [ -S /tmp/.X11-unix/X0 ] && break
    sleep 0.1
done
[ -S /tmp/.X11-unix/X0 ] || { echo "FAIL: Xvfb did not start"; cat "$log"; exit 1; }

connections() { grep -c "connected from" "$log" || true; }

# The server must show a client that does connect, or an empty log would prove nothing.
env -u DISPLAY xdpyinfo -display :0 >/dev/null
sleep 0.2
[ "$(connections)" -eq 1 ] || { echo "FAIL: the server's log does not show a test client"; cat "$log"; exit 1; }

# Anything but the test client above that connects to the server is a failure.
failed=0
check_no_new_connection() {
    sleep 0.2 # the server writes its log on its own time
    if [ "$(connections)" -ne 1 ]; then
        echo "FAIL: the headless host connected to the X server on :0"
        grep "connected from" "$log" | tail -n +2
        failed=1
    fi
}

unset DISPLAY
status=0
if [ "$mode" = idle ]; then
    "$probe" "$plugin" || status=$?
    check_no_new_connection
else
    "$probe" "$plugin" --ready "$ready" --go "$go" &
    host=$!
    for _ in $(seq 300); do
        [ -e "$ready" ] && break
        kill -0 "$host" 2>/dev/null || break
        sleep 0.1
    done
    check_no_new_connection
    stop_server
    touch "$go"
    wait "$host" || status=$?
    host=""
fi

if [ "$status" -ne 0 ]; then
    echo "FAIL: the headless host ended with status $status"
    failed=1
fi
[ "$failed" -eq 0 ] || exit 1
echo "PASS: $mode: no connection to the X server, the headless host finished normally"
