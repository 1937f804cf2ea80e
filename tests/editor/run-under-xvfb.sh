#!/usr/bin/env bash
# Runs a command on a private virtual X display with a window manager, then shuts both down.
#
#     run-under-xvfb.sh COMMAND [ARGS...]
#
# Xvfb picks a free display number itself (-displayfd) and reports it once it accepts
# connections, so parallel runs never collide. twm is started on it because JUCE's top-level
# windows need the atoms a window manager creates. The exit status is the command's.
set -u

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGS...]" >&2
    exit 2
fi

for tool in Xvfb twm; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$0: $tool is not installed (Debian packages: xvfb twm)" >&2
        exit 2
    fi
done

work_dir=$(mktemp -d "${TMPDIR:-/tmp}/glimmerbox-xvfb.XXXXXX")
xvfb_pid=""
twm_pid=""

cleanup()
{
    [ -n "$twm_pid" ] && kill "$twm_pid" 2>/dev/null && wait "$twm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work_dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# No title bars or borders: the window's content then sits where the test asks for it, and no
# interactive placement waits for a click.
cat > "$work_dir/twmrc" <<'EOF'
NoTitle
BorderWidth 0
RandomPlacement
UsePPosition "on"
NoGrabServer
EOF

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp \
    3>"$work_dir/display" >"$work_dir/xvfb.log" 2>&1 &
xvfb_pid=$!

display_number=""
for _ in $(seq 1 200); do
    if grep -q '^[0-9][0-9]*$' "$work_dir/display" 2>/dev/null; then
        display_number=$(head -n 1 "$work_dir/display")
        break
    fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        break
    fi
    sleep 0.05
done

if [ -z "$display_number" ]; then
    echo "$0: Xvfb did not start" >&2
    cat "$work_dir/xvfb.log" >&2
    exit 1
fi

export DISPLAY=":$display_number"

# twm is ready once it has created WM_STATE. xlsatoms (x11-utils) can tell; without it, give
# twm a moment (the test programs wait for the atom themselves as well). A twm that could not
# connect yet is started again.
twm_ready()
{
    if ! command -v xlsatoms >/dev/null 2>&1; then
        sleep 1
        kill -0 "$twm_pid" 2>/dev/null
        return
    fi
    for _ in $(seq 1 200); do
        if xlsatoms -name WM_STATE 2>/dev/null | grep -q WM_STATE; then
            return 0
        fi
        if ! kill -0 "$twm_pid" 2>/dev/null; then
            return 1
        fi
        sleep 0.05
    done
    return 1
}

ready=0
for _ in 1 2 3; do
    twm -display "$DISPLAY" -f "$work_dir/twmrc" >"$work_dir/twm.log" 2>&1 &
    twm_pid=$!
    if twm_ready; then
        ready=1
        break
    fi
    kill "$twm_pid" 2>/dev/null && wait "$twm_pid" 2>/dev/null
    twm_pid=""
    sleep 0.2
done

if [ "$ready" -ne 1 ]; then
    echo "$0: twm did not start on $DISPLAY" >&2
    cat "$work_dir/twm.log" "$work_dir/xvfb.log" >&2
    exit 1
fi

"$@"
exit $?
