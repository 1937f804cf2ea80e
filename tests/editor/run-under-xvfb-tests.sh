#!/usr/bin/env bash
# shellcheck disable=SC2016 # the checks and the commands expand their variables when they run
# Tests of run-under-xvfb.sh itself: it fails at once with the reason when Xvfb or twm cannot
# start or twm ends during the run, twm comes up with no X fonts installed, and nothing it started
# (display, window manager, the command and what the command started, the command's TMPDIR)
# outlives it, whether the command dies or the runner is killed with SIGKILL.
#
#     run-under-xvfb-tests.sh RUNNER
#
# Stand-in Xvfb and twm programs come first on PATH where a case needs them.
set -u

if [ $# -ne 1 ]; then
    echo "usage: $0 RUNNER" >&2
    exit 2
fi
runner=$1

scratch=$(mktemp -d "${TMPDIR:-/tmp}/glimmerbox-runner-tests.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

passed=0
failed=0
case_failed=0

check()
{
    if ! eval "$1"; then
        echo "    FAILED: $2" >&2
        case_failed=1
    fi
}

is_alive()
{
    local state
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
    [ -n "$state" ] && [ "$state" != Z ]
}

# Process ids whose parent is $1.
children_of()
{
    local stat
    for stat in /proc/[0-9]*/stat; do
        sed 's/.*) //' "$stat" 2>/dev/null | awk -v parent="$1" -v pid="${stat//[^0-9]/}" '$2 == parent { print pid }'
    done
}

# Waits up to 5 s until none of the given processes runs; true if so.
all_gone_soon()
{
    local pid
    for _ in $(seq 1 100); do
        local left=0
        for pid in "$@"; do
            is_alive "$pid" && left=1
        done
        [ "$left" -eq 0 ] && return 0
        sleep 0.05
    done
    return 1
}

wait_for_file()
{
    for _ in $(seq 1 400); do
        [ -s "$1" ] && return 0
        sleep 0.025
    done
    return 1
}

# Makes a stand-in program DIR/NAME from the script text on stdin.
stand_in()
{
    mkdir -p "$1"
    cat >"$1/$2"
    chmod +x "$1/$2"
}

# run_runner DIR COMMAND...: the runner with DIR first on PATH; sets status, output, seconds.
run_runner()
{
    local bin=$1
    shift
    local start=$SECONDS
    # Into a file: a process the run leaves behind must not hold this script's output open.
    PATH="${bin:+$bin:}$PATH" timeout -s KILL 60 "$runner" "$@" >"$scratch/output" 2>&1
    status=$?
    output=$(cat "$scratch/output")
    seconds=$((SECONDS - start))
}

#------------------------------------------------------------------------------------------------
# A twm that cannot load its fonts: reported at once with twm's own words; the command never runs.
case_twm_fails_at_start()
{
    local dir=$1
    stand_in "$dir/bin" twm <<'EOF'
#!/bin/sh
echo 'twm:  unable to open fontset "variable"' >&2
exit 1
EOF
    run_runner "$dir/bin" touch "$dir/command-ran"
    check '[ "$status" -ne 0 ]' "exit status $status"
    check '[ "$seconds" -le 5 ]' "took $seconds s"
    check '[[ "$output" == *"twm exited at start"* ]]' "no reason given: $output"
    check '[[ "$output" == *"unable to open fontset \"variable\""* ]]' "twm's message missing: $output"
    check '[ ! -e "$dir/command-ran" ]' "the command ran without a window manager"
}

# An X server that cannot start: reported at once with its log.
case_xvfb_fails_at_start()
{
    local dir=$1
    stand_in "$dir/bin" Xvfb <<'EOF'
#!/bin/sh
echo '(EE) Fatal server error: no screens found' >&2
exit 1
EOF
    run_runner "$dir/bin" touch "$dir/command-ran"
    check '[ "$status" -ne 0 ]' "exit status $status"
    check '[ "$seconds" -le 5 ]' "took $seconds s"
    check '[[ "$output" == *"Xvfb exited at start (status 1)"* ]]' "no reason given: $output"
    check '[[ "$output" == *"no screens found"* ]]' "the server's message missing: $output"
    check '[ ! -e "$dir/command-ran" ]' "the command ran without a display"
}

# A machine without X font packages: only the server's built-in fonts. twm must still come up and
# stay up while the command runs.
case_twm_runs_without_installed_fonts()
{
    local dir=$1
    stand_in "$dir/bin" Xvfb <<EOF
#!/bin/sh
exec $(command -v Xvfb) "\$@" -fp built-ins
EOF
    run_runner "$dir/bin" sh -c 'sleep 1; xwininfo -root -events | grep -q SubstructureRedirect'
    check '[ "$status" -eq 0 ]' "no window manager during the command (status $status): $output"
}

# twm ending while the command runs: the run stops at once with the reason, the command with it.
case_twm_ends_during_the_run()
{
    local dir=$1
    stand_in "$dir/bin" twm <<EOF
#!/bin/sh
$(command -v twm) "\$@" &
sleep 2
kill \$!
echo 'twm: lost its connection' >&2
exit 3
EOF
    run_runner "$dir/bin" sh -c 'echo $$ >"$0/command-pid"; exec sleep 30' "$dir"
    check '[ "$status" -ne 0 ]' "exit status $status"
    check '[ "$seconds" -le 10 ]' "took $seconds s"
    check '[[ "$output" == *"twm exited during the run"* ]]' "no reason given: $output"
    check '[[ "$output" == *"lost its connection"* ]]' "twm's message missing: $output"
    check '! is_alive "$(cat "$dir/command-pid")"' "the command still runs"
}

# The command dies by SIGKILL (as a test does when a library ends it): the runner reports its
# status, and nothing of the run is left.
case_command_killed()
{
    local dir=$1
    run_runner "" sh -c 'echo "$TMPDIR" >"$0/tmpdir"; mkdir "$TMPDIR/kept"; sleep 300 >/dev/null 2>&1 & echo $! >"$0/grandchild";
                         sleep 0.5; kill -KILL $$' "$dir"
    check '[ "$status" -eq 137 ]' "exit status $status, not the command's SIGKILL"
    check 'wait_for_file "$dir/grandchild" && ! is_alive "$(cat "$dir/grandchild")"' \
        "the command's own child outlived the run"
    check 'wait_for_file "$dir/tmpdir" && [ ! -e "$(cat "$dir/tmpdir")" ]' "the command's TMPDIR is left"
}

# The runner itself is ended by signal $2 (ctest's timeout: TERM or KILL; no trap runs for KILL):
# display, window manager, command and the command's child all go, and so does the command's
# TMPDIR.
case_runner_ended_by()
{
    local dir=$1 signal=$2
    "$runner" sh -c 'echo "$TMPDIR" >"$0/tmpdir"; mkdir "$TMPDIR/kept"; sleep 300 >/dev/null 2>&1 & echo $! >"$0/grandchild";
                                  echo $$ >"$0/command-pid"; sleep 300' "$dir" >"$dir/output" 2>&1 &
    local runner_pid=$!
    if ! wait_for_file "$dir/command-pid"; then
        check false "the command never started: $(cat "$dir/output")"
        kill -KILL "$runner_pid"
        return
    fi
    local started
    children_of "$runner_pid" >"$dir/started"
    read -r -a started <<<"$(tr '\n' ' ' <"$dir/started")"
    check '[ "${#started[@]}" -ge 3 ]' "expected Xvfb, twm and the command under the runner, found ${started[*]}"

    kill "-$signal" "$runner_pid"
    wait "$runner_pid" 2>/dev/null
    check 'all_gone_soon "${started[@]}"' "still running after the runner was killed: ${started[*]}"
    check 'all_gone_soon "$(cat "$dir/grandchild")"' "the command's own child outlived the runner"
    local tmpdir
    tmpdir=$(cat "$dir/tmpdir")
    for _ in $(seq 1 100); do
        [ -e "$tmpdir" ] || break
        sleep 0.05
    done
    check '[ ! -e "$tmpdir" ]' "the command's TMPDIR $tmpdir is left"
}

#------------------------------------------------------------------------------------------------
for name in twm_fails_at_start xvfb_fails_at_start twm_runs_without_installed_fonts \
    twm_ends_during_the_run command_killed "runner_ended_by KILL" "runner_ended_by TERM"; do
    dir="$scratch/${name// /_}"
    mkdir -p "$dir"
    case_failed=0
    start=$SECONDS
    read -r -a words <<<"$name"
    "case_${words[0]}" "$dir" "${words[@]:1}"
    # Whatever a failed case left behind.
    for file in "$dir/grandchild" "$dir/command-pid" "$dir/started"; do
        # shellcheck disable=SC2046 # one process id a word
        [ -s "$file" ] && kill -KILL $(cat "$file") 2>/dev/null
    done
    if [ "$case_failed" -eq 0 ]; then
        echo "[ PASSED ] $name ($((SECONDS - start)) s)"
        passed=$((passed + 1))
    else
        echo "[ FAILED ] $name ($((SECONDS - start)) s)"
        failed=$((failed + 1))
    fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
