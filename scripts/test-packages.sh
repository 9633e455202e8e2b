#!/usr/bin/env bash
# The packages as an office installs them (./test runs it last):
#   1. the Debian package: unpacked with dpkg -x, pelunarctl --version run from it, its
#      files and dependencies checked, the desktop entry validated, lintian without
#      errors;
#   2. the head office link's service set up as the README says and run
#      (scripts/test-service-setup.sh, as root), and the head office's service too
#      (scripts/test-hq-service-setup.sh);
#   3. the Windows installer under wine, in a throwaway prefix: silent installs (three:
#      still one install): the office folder made with the example lists, by default
#      in the user's Documents, then one given with /OFFICE= that keeps its own lists,
#      then the last one again, the Start menu entries starting in it (read from the
#      .lnk files); pelunarctl.exe and pelunar.exe --version from the install folder;
#      a logon entry of pelunar-follow.exe made with the installed pelunarctl.exe; then
#      the silent uninstaller: the install folder, the entries and the logon entry are
#      gone, the office folders and the registry settings stay.
# scripts/package.sh builds the packages first (what is built already is reused).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-sandbox.sh
source scripts/checks.sh
version="$(sed -n 's/^project(pelunar VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
deb="$PWD/dist/pelunar_${version}_amd64.deb"
installer="$PWD/dist/pelunar-${version}-win64.exe"

finish() {
    checks_end test-packages
    echo "== package tests passed"
}

if [ "${PELUNAR_WINE_NAMESPACE:-}" != 1 ]; then
    scripts/package.sh

    # ------------------------------------------------------------ the Debian package
    echo "== $(basename "$deb")"
    root="$(mktemp -d "${TMPDIR:-/tmp}/pelunar-deb.XXXXXX")"
    trap 'rm -rf "$root"' EXIT
    dpkg -x "$deb" "$root"
    out="$("$root/usr/bin/pelunarctl" --version)" || fail "pelunarctl --version from the package failed"
    [ "$out" = "pelunarctl $version" ] || fail "pelunarctl --version printed '$out'"
    echo "  $out"
    for file in usr/bin/pelunar usr/bin/pelunarctl usr/bin/board-sim \
                usr/share/applications/pelunar.desktop \
                usr/share/icons/hicolor/scalable/apps/pelunar.svg \
                usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/pelunar.png \
                usr/share/man/man1/pelunarctl.1.gz usr/share/man/man1/board-sim.1.gz \
                usr/lib/udev/rules.d/60-pelunar-drovix.rules \
                usr/lib/systemd/system/pelunar-follow@.service usr/lib/sysusers.d/pelunar.conf \
                usr/bin/pelunar-hq usr/share/man/man1/pelunar-hq.1.gz usr/lib/systemd/system/pelunar-hq.service \
                usr/share/doc/pelunar/examples/hq.conf \
                usr/share/doc/pelunar/copyright usr/share/doc/pelunar/changelog.gz; do
        [ -f "$root/$file" ] || fail "the package has no /$file"
    done
    for size in 16 32 48 64 128 256; do
        png="$root/usr/share/icons/hicolor/${size}x${size}/apps/pelunar.png"
        [ -f "$png" ] && ! file "$png" | grep -q "PNG image data, $size x $size" && fail "$png is not $size x $size"
    done
    desktop-file-validate "$root/usr/share/applications/pelunar.desktop" || fail "the desktop entry is not valid"
    depends="$(dpkg-deb -f "$deb" Depends)"
    echo "  Depends: $depends"
    for library in libc6 libstdc++6 libmosquitto1 libqt6widgets6 libsqlite3-0 libcpp-httplib0.11; do
        grep -q "\\b$library\\b" <<<"$depends" || fail "Depends lacks $library"
    done
    recommends="$(dpkg-deb -f "$deb" Recommends)"
    echo "  Recommends: $recommends"
    grep -q '\bqt6-translations-l10n\b' <<<"$recommends" || fail "Recommends lacks qt6-translations-l10n"
    # Its errors fail the test, warnings do not (as root it says so, and goes on).
    lintian_status=0
    lintian --fail-on error "$deb" >"$root.lintian" 2>&1 ||
        lintian_status=$?
    sed 's/^/  lintian | /' "$root.lintian"
    rm -f "$root.lintian"
    [ "$lintian_status" -eq 0 ] || fail "lintian found errors"
    rm -rf "$root"
    trap - EXIT

    # ------------------------------------------------------------ the service's set-up
    # The README's steps for pelunar-follow@.service, with the Linux build's programs
    # (the build scripts/package.sh used).
    linux_build=build-pkg
    [ -f build/build.ninja ] && linux_build=build
    scripts/test-service-setup.sh "$linux_build" || fail "the service set-up failed"
    scripts/test-hq-service-setup.sh "$linux_build" || fail "the head office service's set-up failed"

    # ------------------------------------------------------------ the Windows installer
    [ "$failures" -eq 0 ] || finish
    wine_sandbox_reexec "$0" "$@"
fi

# ---------------------------------------------------------------- inside the namespace
echo "== $(basename "$installer") under wine"
wine_sandbox_cover_serial_devices
work="$(mktemp -d "${TMPDIR:-/tmp}/pelunar-nsis.XXXXXX")"
wine_sandbox_prefix "$work/prefix"
# Wine links the prefix's Documents to the home's: the office folder it gets stays in here.
export HOME="$work/home"
mkdir -p "$HOME"
trap 'wine_sandbox_stop; rm -rf "$work"' EXIT
timeout 300 wineboot -i </dev/null >/dev/null 2>&1
wineserver -w

drive_c="$WINEPREFIX/drive_c"
install_dir="$drive_c/Program Files/PELUNAR"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
settings_key='HKCU\Software\ORVENTA\ZUNDRAL\ZUNDRAL_0'
# Runs a Windows program to its end, and every process it started (an NSIS uninstaller
# runs a copy of itself and returns at once): no wineserver is kept running, so that
# wineserver -w waits for them. Nothing wine starts holds a pipe of ours.
run_wine() {
    local status=0
    timeout 300 wine "$@" </dev/null >"$work/out.crlf" 2>"$work/err.crlf" || status=$?
    timeout 300 wineserver -w
    return "$status"
}
registry() {
    run_wine reg query "$@" || true
    tr -d '\r' <"$work/out.crlf"
}
start_menu_entries() {
    find "$drive_c" -ipath '*/Start Menu/Programs/PELUNAR/*.lnk' 2>/dev/null | sort
}

# The office's settings and folder, as the program leaves them.
run_wine reg add "$settings_key" /v COMMNAME /t REG_SZ /d COM1 /f
mkdir -p "$drive_c/office"
printf 'Доллар США\r\n' >"$drive_c/office/valuts.txt"

# The folder a Start menu entry starts in ("Start in"), as Windows names it; empty
# without one.
entry_folder() {
    local entry
    entry="$(start_menu_entries | grep "/$1\$" | head -n 1)"
    [ -n "$entry" ] && scripts/lnk-working-dir.pl "$entry"
}
# Both entries start in FOLDER, a path here.
entries_start_in() {
    local folder entry windows started
    folder="$(realpath -m "$1")"
    for entry in PELUNAR.lnk pelunarctl.lnk; do
        windows="$(entry_folder "$entry")" || true
        started=
        if [ -n "$windows" ]; then
            echo "  $entry starts in $windows"
            run_wine winepath -u "$windows" || true
            # The answer without its line end (and a NUL wine may leave).
            started="$(realpath -m "$(tr -d '\r\0' <"$work/out.crlf")")"
        fi
        [ "$started" = "$folder" ] || fail "$entry starts in '${started:-nothing}', not in $folder"
    done
}

echo "-- silent install: the office folder by default, the user's Documents\\PELUNAR"
run_wine "$installer" /S || fail "the installer exited with $?"
default_office=
for folder in "$drive_c"/users/*/Documents/PELUNAR; do [ -d "$folder" ] && default_office="$folder"; done
if [ -n "$default_office" ]; then
    echo "  ${default_office#"$drive_c/"}: $(ls "$default_office" | tr '\n' ' ')"
    for file in valuts.txt default.txt usetablo.txt; do
        cmp -s "$default_office/$file" "examples/office/$file" || fail "the default office folder has no example $file"
    done
    entries_start_in "$default_office"
else
    fail "no office folder Documents\\PELUNAR after a silent install"
fi

echo "-- silent install again with /OFFICE=C:\\office, an office folder with a list of its own"
run_wine "$installer" /S '/OFFICE=C:\office' || fail "the second install exited with $?"
printf 'Доллар США\r\n' | cmp -s - "$drive_c/office/valuts.txt" || fail "the install changed the office's own valuts.txt"
for file in default.txt usetablo.txt; do
    cmp -s "$drive_c/office/$file" "examples/office/$file" || fail "the example $file was not put in C:\\office"
done
entries_start_in "$drive_c/office"

echo "-- silent install again, the office folder not named: the last one's"
run_wine "$installer" /S || fail "the third install exited with $?"
entries_start_in "$drive_c/office"
[ -f "$install_dir/pelunarctl.exe" ] || fail "no pelunarctl.exe in $install_dir"
[ -f "$install_dir/Uninstall.exe" ] || fail "no Uninstall.exe in $install_dir"
installs="$(find "$drive_c" -iname pelunarctl.exe | wc -l)"
[ "$installs" -eq 1 ] || fail "$installs copies of pelunarctl.exe after three installs"
entries="$(registry "$uninstall_key" | grep -c '\\PELUNAR$' || true)"
[ "$entries" -eq 1 ] || fail "$entries uninstall entries after three installs"
if [ -d "$install_dir" ]; then ls "$install_dir" | sed 's/^/  | /'; fi

echo "-- pelunarctl.exe --version from the install folder"
run_wine "$install_dir/pelunarctl.exe" --version || fail "pelunarctl.exe --version exited with $?"
out="$(tr -d '\r' <"$work/out.crlf")"
echo "  $out"
[ "$out" = "pelunarctl $version" ] || fail "pelunarctl.exe --version printed '$out'"

if [ -f "$install_dir/pelunar.exe" ]; then
    echo "-- pelunar.exe --version from the install folder"
    run_wine "$install_dir/pelunar.exe" --version || fail "pelunar.exe --version exited with $?"
    out="$(tr -d '\r' <"$work/out.crlf")"
    echo "  $out"
    [ "$out" = "pelunar $version" ] || fail "pelunar.exe --version printed '$out'"
else
    fail "the installer has no pelunar.exe"
fi

echo "-- the Start menu"
start_menu_entries | sed "s,^$drive_c/,  | ,"
start_menu_entries | grep -q '/pelunarctl\.lnk$' || fail "no Start menu entry for pelunarctl"
start_menu_entries | grep -q '/PELUNAR\.lnk$' || fail "no Start menu entry for the window"

echo "-- pelunar-follow.exe and a logon entry for it, which the uninstaller removes"
[ -f "$install_dir/pelunar-follow.exe" ] || fail "no pelunar-follow.exe in $install_dir"
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
(cd "$drive_c/office" &&
    run_wine "$install_dir/pelunarctl.exe" follow --autostart on --broker mqtt://127.0.0.1 --office A) ||
    fail "follow --autostart on exited with $?"
registry "$run_key" | grep -q 'PELUNAR follow .*pelunar-follow\.exe" "C:\\office"$' ||
    fail "no logon entry for C:\office"

echo "-- silent uninstall"
run_wine "$install_dir/Uninstall.exe" /S || fail "the uninstaller exited with $?"
registry "$run_key" | grep -q 'PELUNAR follow' && fail "the uninstaller left the logon entry of pelunar-follow.exe"
[ ! -e "$install_dir" ] || fail "the install folder is still there: $(ls "$install_dir" | tr '\n' ' ')"
[ -z "$(start_menu_entries)" ] || fail "Start menu entries are left: $(start_menu_entries)"
entries="$(registry "$uninstall_key" | grep -c '\\PELUNAR$' || true)"
[ "$entries" -eq 0 ] || fail "the uninstall entry is left"
[ -f "$drive_c/office/valuts.txt" ] || fail "the office's valuts.txt went with the program"
for file in "$drive_c/office/default.txt" ${default_office:+"$default_office/default.txt"}; do
    [ -f "$file" ] || fail "${file#"$drive_c/"} went with the program"
done
registry "$settings_key" /v COMMNAME | grep -q 'COMMNAME.*COM1' ||
    fail "the board settings in $settings_key went with the program"
finish
