#!/usr/bin/env bash
# version_test.sh VERSION PROGRAM...: each PROGRAM --version prints "NAME VERSION", NAME
# being the program's file name, and ends with status 0; the window opens none.
set -uo pipefail
version="$1"
shift
source "$(dirname "$0")/../../scripts/checks.sh"
for program in "$@"; do
    name="$(basename "$program")"
    status=0
    out="$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version 2>&1)" || status=$?
    if [ "$status" -ne 0 ] || [ "$out" != "$name $version" ]; then
        fail "$name --version gave status $status and '$out', not '$name $version'"
    else
        echo "ok: $out"
    fi
done
checks_end "$(basename "$0")"
