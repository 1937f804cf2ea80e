#!/usr/bin/env bash
# Times glimmerbox-render on a 10-minute stereo 16-bit WAV file beside sox copying the same file
# (`sox in.wav out.wav`), in one run, the commands interleaved in a new random order each round so
# that load from other work falls on all of them alike. Prints the median wall time of each and
# its ratio to sox's copy: the render at gains 0.3 / 0.5 / 0.7, and the same with --off.
#   bench/render-vs-sox.sh [--tool PATH] [--runs N] [--dir DIR]
# The tool defaults to build-test/tools/glimmerbox-render (scripts/test.sh builds it); the files go
# to a temporary folder under DIR (default: $TMPDIR or /tmp), which decides the file system timed.
set -euo pipefail
cd "$(dirname "$0")/.."

tool=build-test/tools/glimmerbox-render
runs=7
parent=${TMPDIR:-/tmp}
while [ $# -gt 0 ]; do
    case $1 in
        --tool) tool=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --dir) parent=$2; shift 2 ;;
        *) echo "usage: bench/render-vs-sox.sh [--tool PATH] [--runs N] [--dir DIR]" >&2; exit 2 ;;
    esac
done
[ -x "$tool" ] || { echo "render-vs-sox.sh: no render tool at $tool (build glimmerbox-render or give --tool)" >&2; exit 1; }
command -v sox >/dev/null || { echo "render-vs-sox.sh: sox is not installed (scripts/install-deps.sh)" >&2; exit 1; }

# The plug-in built with the tool when it has one, so that a copy in ~/.vst does not stand in.
plugin=()
[ -f "$tool.build-tree" ] && plugin=(--plugin "$(head -n1 "$tool.build-tree")")

work=$(mktemp -d "$parent/glimmerbox-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
sox -q -n -r 44100 -c 2 -b 16 "$work/in.wav" synth 600 pinknoise vol 0.25
echo "Input: $(du -m "$work/in.wav" | cut -f1) MB, 10 minutes of 44.1 kHz stereo 16-bit WAV, in $parent ($(stat -f -c %T "$work"))"

names=(sox render off)
run_one() {
    rm -f "$work/out.wav"
    case $1 in
        sox) sox "$work/in.wav" "$work/out.wav" ;;
        render) "$tool" "${plugin[@]}" -q --phase1 0.3 --phase2 0.5 --phase3 0.7 "$work/in.wav" "$work/out.wav" 2>/dev/null ;;
        off) "$tool" "${plugin[@]}" -q --off "$work/in.wav" "$work/out.wav" ;;
    esac
}

declare -A times
for name in "${names[@]}"; do run_one "$name"; done # warm the page cache and the loader
for ((round = 0; round < runs; round++)); do
    for name in $(printf '%s\n' "${names[@]}" | shuf); do
        start=$(date +%s%N)
        run_one "$name"
        end=$(date +%s%N)
        times[$name]+="$(( (end - start) / 1000 )) "
    done
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
sox_median=$(median "${times[sox]}")
printf '\n%-44s %12s %14s\n' "command (median of $runs interleaved runs)" "wall time" "ratio to sox"
for name in "${names[@]}"; do
    m=$(median "${times[$name]}")
    case $name in
        sox) label="sox in.wav out.wav" ;;
        render) label="glimmerbox-render --phase1/2/3 0.3/0.5/0.7" ;;
        off) label="glimmerbox-render --off" ;;
    esac
    awk -v l="$label" -v m="$m" -v s="$sox_median" 'BEGIN { printf "%-44s %10.3f s %14.2f\n", l, m / 1e6, m / s }'
done
