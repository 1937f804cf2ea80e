#!/usr/bin/env bash
# Runs a command on a private virtual X display with a window manager, then shuts both down.
#
#     run-under-xvfb.sh COMMAND [ARGS...]
#
# Xvfb picks a free display number itself (-displayfd) and reports it once it accepts
# connections, so parallel runs never collide. twm is started on it because JUCE's top-level
# windows need the atoms a window manager creates. The exit status is the command's.
#
# Fails at once, with the reason, when Xvfb or twm cannot start or twm ends during the run.
# Nothing started here outlives the run, even when this script is killed with SIGKILL (ctest's
# timeout): Xvfb, twm and the command get SIGKILL from the kernel when this script ends, the
# command runs in its own process group, which is ended with it, and its TMPDIR is a folder of
# this run that is removed with it.
set -u

me=$(basename "$0")

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGS...]" >&2
    exit 2
fi

for tool in Xvfb:xvfb twm:twm xlsatoms:x11-utils xwininfo:x11-utils xprop:x11-utils setpriv:util-linux setsid:util-linux; do
    if ! command -v "${tool%%:*}" >/dev/null 2>&1; then
        echo "$me: ${tool%%:*} is not installed (Debian package ${tool#*:}; see scripts/install-deps.sh)" >&2
        exit 2
    fi
done

work_dir=$(mktemp -d "${TMPDIR:-/tmp}/glimmerbox-xvfb.XXXXXX")
xvfb_pid=""
twm_pid=""
command_pid=""

# True while the process runs (an ended one that is not reaped yet does not).
is_alive()
{
    local state
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
    [ -n "$state" ] && [ "$state" != Z ]
}

# Stops the command's whole process group: politely first when it still runs.
stop_command()
{
    [ -n "$command_pid" ] || return 0
    if is_alive "$command_pid"; then
        kill -TERM -- "-$command_pid" 2>/dev/null
        for _ in $(seq 1 40); do
            is_alive "$command_pid" || break
            sleep 0.05
        done
    fi
    kill -KILL -- "-$command_pid" 2>/dev/null
    wait "$command_pid" 2>/dev/null
    command_pid=""
}

cleanup()
{
    stop_command
    [ -n "$twm_pid" ] && kill "$twm_pid" 2>/dev/null && wait "$twm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work_dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Prints a failure with the logs that tell why, and ends the run.
fail()
{
    echo "$me: $1" >&2
    local log
    for log in "${@:2}"; do
        [ -s "$log" ] && sed "s/^/  $(basename "$log"): /" "$log" >&2
    done
    exit 1
}

# The exit status of a child that has ended, as "status N" or "signal NAME".
describe_end()
{
    wait "$1" 2>/dev/null
    local status=$?
    if [ "$status" -gt 128 ]; then
        echo "signal $(kill -l "$status" 2>/dev/null || echo "$((status - 128))")"
    else
        echo "status $status"
    fi
}

# Prefix for a child that the kernel kills when this script ends, however it ends. (Not a
# function: a function in the background would be a subshell, and the child would be tied to it.)
tied=(setpriv --pdeathsig KILL --)

#------------------------------------------------------------------------------------------------
"${tied[@]}" Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp \
    3>"$work_dir/display" >"$work_dir/xvfb.log" 2>&1 </dev/null &
xvfb_pid=$!

display_number=""
for _ in $(seq 1 400); do
    if grep -q '^[0-9][0-9]*$' "$work_dir/display" 2>/dev/null; then
        display_number=$(head -n 1 "$work_dir/display")
        break
    fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        fail "Xvfb exited at start ($(describe_end "$xvfb_pid"))" "$work_dir/xvfb.log"
    fi
    sleep 0.025
done
[ -n "$display_number" ] || fail "Xvfb reported no display within 10 s" "$work_dir/xvfb.log"

export DISPLAY=":$display_number"

#------------------------------------------------------------------------------------------------
# No title bars or borders: the window's content then sits where the test asks for it, and no
# interactive placement waits for a click. Only "fixed" (built into the X server) and the C
# locale (no font sets): twm then starts whatever X fonts are installed, or none.
cat >"$work_dir/twmrc" <<'EOF'
NoTitle
BorderWidth 0
RandomPlacement
UsePPosition "on"
NoGrabServer
TitleFont "fixed"
ResizeFont "fixed"
MenuFont "fixed"
IconFont "fixed"
IconManagerFont "fixed"
EOF

# twm creates WM_STATE before it loads its fonts, and its own windows on the root after: only
# both together say that it has come up. A twm that ends is reported at once with its messages.
wait_for_twm()
{
    for _ in $(seq 1 400); do
        if ! kill -0 "$twm_pid" 2>/dev/null; then
            return 1
        fi
        if xlsatoms -name WM_STATE 2>/dev/null | grep -q WM_STATE &&
            xwininfo -root -children 2>/dev/null | grep -q '[1-9][0-9]* child'; then
            return 0
        fi
        sleep 0.025
    done
    fail "twm did not come up on $DISPLAY within 10 s" "$work_dir/twm.log" "$work_dir/xvfb.log"
}

# A twm that lost the race for its first connection is started again; any other end is final.
for attempt in 1 2 3; do
    LC_ALL=C "${tied[@]}" twm -display "$DISPLAY" -f "$work_dir/twmrc" >"$work_dir/twm.log" 2>&1 </dev/null &
    twm_pid=$!
    wait_for_twm && break
    end=$(describe_end "$twm_pid")
    twm_pid=""
    if [ "$attempt" -eq 3 ] || ! grep -q 'unable to open display' "$work_dir/twm.log"; then
        fail "twm exited at start on $DISPLAY ($end)" "$work_dir/twm.log"
    fi
    sleep 0.1
done

# The display a plug-in meets on a desktop has the window-state atoms: every EWMH window manager
# and every toolkit host (GTK, Qt) interns _NET_WM_STATE. twm does not, and JUCE 8 reads a top-level
# window's state with the atom it looked up when it opened the display, which is then 0: the server
# refuses that (BadAtom) and Xlib's default error handler ends the process. Interning the two atoms
# (through a property that is removed again) gives the test display what desktops have.
for atom in _NET_WM_STATE _NET_WM_STATE_HIDDEN; do
    xprop -display "$DISPLAY" -root -f _GLIMMERBOX_ATOM 32a -set _GLIMMERBOX_ATOM "$atom" >>"$work_dir/xprop.log" 2>&1 ||
        fail "could not intern $atom on $DISPLAY" "$work_dir/xprop.log"
done
xprop -display "$DISPLAY" -root -remove _GLIMMERBOX_ATOM >>"$work_dir/xprop.log" 2>&1

#------------------------------------------------------------------------------------------------
mkdir "$work_dir/tmp"
TMPDIR="$work_dir/tmp" "${tied[@]}" setsid -w "$@" &
command_pid=$!

# A detached watcher removes what the command left (its process group) and the work folder once
# this script is gone, also after SIGKILL, when no trap runs: it waits for the end of a pipe whose
# writing end only this script holds, and it is not a child of this script, so a kill of this
# process tree does not take it along.
# shellcheck disable=SC2016,SC2034 # the watcher expands its own arguments; the pipe is never written
exec {watch_fd}> >(setsid bash -c 'read -r _; kill -KILL -- "-$1" 2>/dev/null; rm -rf -- "$2"' \
    watcher "$command_pid" "$work_dir" <&0 >/dev/null 2>&1 &)

# Whichever ends first: the command (its status is the result), or twm or Xvfb under it.
twm_crashes=0
while :; do
    ended=""
    wait -n -p ended "$command_pid" "$twm_pid" "$xvfb_pid"
    status=$?
    case "$ended" in
        "$command_pid")
            # What it left running in its group goes too.
            kill -KILL -- "-$command_pid" 2>/dev/null
            command_pid=""
            exit "$status"
            ;;
        "$twm_pid")
            twm_pid=""
            # twm 1.0.10 itself now and then dies of a segmentation or bus fault, or is aborted by
            # the C library on finding its own heap corrupted ("malloc(): unaligned tcache chunk
            # detected"), while windows come and go fast (seen with JUCE 8's windows, when a
            # plug-in is unloaded with its window just closed). That is the test display's fault,
            # not the command's: twm is started again, a few times at most, and the run goes on.
            # Any other end stops the run.
            if [ "$status" -eq 139 ] || [ "$status" -eq 135 ] || [ "$status" -eq 134 ]; then
                twm_crashes=$((twm_crashes + 1))
                if [ "$twm_crashes" -le 3 ]; then
                    echo "$me: twm crashed on $DISPLAY (status $status); starting it again" >&2
                    LC_ALL=C "${tied[@]}" twm -display "$DISPLAY" -f "$work_dir/twmrc" \
                        >>"$work_dir/twm.log" 2>&1 </dev/null &
                    twm_pid=$!
                    continue
                fi
            fi
            fail "twm exited during the run on $DISPLAY (status $status); the command was stopped" \
                "$work_dir/twm.log"
            ;;
        "$xvfb_pid")
            xvfb_pid=""
            fail "Xvfb exited during the run (status $status); the command was stopped" "$work_dir/xvfb.log"
            ;;
    esac
done
