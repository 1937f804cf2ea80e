#!/usr/bin/env bash
# Runs the CLAP probe over every CLAP plug-in installed in the system's folder (other makers'
# plug-ins from Debian's packages: scripts/install-deps.sh installs some from Debian 13 on), so that
# the test host's side of the interface is checked against code we did not write. Skipped (77)
# where none is installed.
#
#     probe-installed.sh PROBE [FOLDER]
set -euo pipefail
probe=$1
folder=${2:-/usr/lib/clap}
mapfile -t files < <(find "$folder" -name '*.clap' -type f 2>/dev/null | sort)
if [ ${#files[@]} -eq 0 ]; then
    echo "no CLAP plug-ins in $folder"
    exit 77
fi
# Their windows are not opened; nothing needs a display.
exec env -u DISPLAY "$probe" "${files[@]}"
