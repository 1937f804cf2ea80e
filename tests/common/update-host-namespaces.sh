# Sourced by the runners that point the plug-in's fixed update host at 127.0.0.1 inside private
# mount and network namespaces. Prints why that cannot be done here, or nothing when it can.
update_host_namespace_refusal() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "needs root: the update host is pointed at 127.0.0.1 only inside private mount and network namespaces (unshare -m -n)"
    elif ! command -v unshare >/dev/null 2>&1; then
        echo "unshare (Debian package util-linux) is not installed"
    elif ! unshare -m -n --propagation private true 2>/dev/null; then
        echo "unshare -m -n is not permitted here, so the update host cannot be pointed at 127.0.0.1"
    elif ! grep -Eq '^hosts:[[:space:]]+files' /etc/nsswitch.conf 2>/dev/null; then
        echo "/etc/nsswitch.conf does not consult /etc/hosts first, so a bound hosts file would not decide"
    fi
}
