#!/usr/bin/env bash
# Regenerates docs/response.svg, the README's figure of what each band does, with the render tool:
# each phase alone at 1.0 and one mixed setting, measured through the built plug-in.
#   scripts/make-response-plot.sh [--tool PATH] [OUT.svg]
# The tool defaults to build/tools/glimmerbox-render (scripts/build-and-render.sh builds it); the
# render tests run this script and compare its figure with the committed one.
set -euo pipefail
cd "$(dirname "$0")/.."

tool=build/tools/glimmerbox-render
if [ "${1:-}" = "--tool" ]; then
    tool=$2
    shift 2
fi
out=${1:-docs/response.svg}

if [ ! -x "$tool" ]; then
    echo "make-response-plot.sh: no render tool at $tool (build glimmerbox-render or give --tool PATH)" >&2
    exit 1
fi

# The captions of these curves are in the README; keep both in step.
"$tool" --plot "$out" \
    --plot-curve "1,0,0:Phase 1 = 1.0 (lowest band)" \
    --plot-curve "0,1,0:Phase 2 = 1.0" \
    --plot-curve "0,0,1:Phase 3 = 1.0 (highest band)" \
    --plot-curve "0.3,0.5,0.7:Mixed: 0.3 / 0.5 / 0.7" >/dev/null
echo "Wrote $out"
