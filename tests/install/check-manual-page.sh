#!/usr/bin/env bash
# The manual page of glimmerbox-render: it formats without a warning from man, lexgrog reads its
# NAME line (what apropos and whatis show), and it documents every option that --help lists.
#   check-manual-page.sh PAGE TOOL
set -euo pipefail
page=$1 tool=$2
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man cannot format $page"
[ -z "$warnings" ] || fail "man warns about $page: $warnings"

lexgrog "$page" | grep -q ': "glimmerbox-render - ' || fail "lexgrog finds no NAME line: $(lexgrog "$page" 2>&1)"

# The page as a reader sees it, and the options --help names.
# In the C locale groff writes plain ASCII hyphens, and man no bold or underlining into a pipe.
text=$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null)
options=$("$tool" --help | grep -oE '(^|[ ,\[])--?[a-z][a-z0-9-]*' | sed 's/^[ ,[]//' | sort -u)
[ -n "$options" ] || fail "--help lists no options"
for option in $options; do
    grep -qF -- "$option" <<<"$text" || fail "the manual page does not document $option"
done

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "check-manual-page.sh: $(wc -w <<<"$options") options documented"
