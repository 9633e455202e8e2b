# Wine for tests, kept away from the machine's serial lines and from the user's wine.
#
#   source scripts/wine-sandbox.sh
#   wine_sandbox_reexec "$0" "$@"    # outside: runs the script again in a mount namespace
#   wine_sandbox_cover_serial_devices # inside: /dev/ttyS* become /dev/null
#   wine_sandbox_prefix DIR          # WINEPREFIX=DIR, no debug output, no Mono/Gecko
#   wine_sandbox_stop                # ends every wine process of the prefix
#
# Wine maps the machine's real serial devices (/dev/ttyS*) to spare COM names at every
# start, and one of them may be the console; in the namespace they are /dev/null.
# PELUNAR_WINE_NAMESPACE=1 marks a script running inside.

wine_sandbox_reexec() {
    [ "${PELUNAR_WINE_NAMESPACE:-}" = 1 ] && return 0
    # As root a mount namespace is enough; elsewhere a user namespace gives the right
    # to make one. Without either, do not run wine.
    local unshare_args
    for unshare_args in "-m" "-r -m"; do
        # shellcheck disable=SC2086
        if unshare $unshare_args true 2>/dev/null; then
            # shellcheck disable=SC2086
            exec unshare $unshare_args env PELUNAR_WINE_NAMESPACE=1 "$@"
        fi
    done
    echo "$(basename "$1"): cannot make a mount namespace to hide /dev/ttyS* from wine;" >&2
    echo "$(basename "$1"): wine was not run" >&2
    exit 1
}

wine_sandbox_cover_serial_devices() {
    local device
    for device in /dev/ttyS*; do
        [ -e "$device" ] && mount --bind /dev/null "$device"
    done
    return 0
}

wine_sandbox_prefix() {
    export WINEPREFIX="$1"
    export WINEDEBUG=-all
    # No Mono or Gecko installer dialogs when the prefix is made.
    export WINEDLLOVERRIDES="mscoree,mshtml="
}

wine_sandbox_stop() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
}
