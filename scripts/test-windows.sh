#!/usr/bin/env bash
# The Windows half of ./test: cross-builds pelunar_core, pelunarctl.exe and the core
# tests with mingw-w64, then runs them under wine in a throwaway prefix:
#   1. the core tests, with two joined pseudo-terminals as COM1 and COM2;
#   2. pelunarctl.exe against board-sim on COM1: settings into the prefix's registry,
#      write, read back, set the clock;
#   3. the window, pelunar.exe, on a virtual X display against the same board-sim,
#      worked with xdotool (test-win32-window.sh);
#   4. the head office link: pelunarctl.exe follow and pelunar-follow.exe against a
#      mosquitto of its own, plain and TLS (wine-head-office-link.sh).
#
# Safety: wine maps the machine's real serial devices (/dev/ttyS*) to spare COM names
# at every start, and one of them may be the console. Everything wine runs therefore
# runs in a mount namespace of its own in which those devices are /dev/null, and every
# COM name but the ones we map is set to nothing. No test opens a port we did not map.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir="$PWD"
source scripts/wine-sandbox.sh
source scripts/checks.sh
build_win="$source_dir/build-win"
# board-sim and the null-modem pair run on the Linux side of the line. ./test has built
# board-sim in build/ already; alone, the script builds it in a folder of its own.
build_host="$build_win/host"
[ -f "$source_dir/build/build.ninja" ] && build_host="$source_dir/build"

if [ "${PELUNAR_WINE_NAMESPACE:-}" != 1 ]; then
    echo "== Windows cross build (mingw-w64)"
    # libmosquitto and OpenSSL for Windows: built once a machine, into a cache.
    mingw_deps="$(scripts/mingw-deps.sh | tail -n 1)"
    cmake -S . -B "$build_win" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH="$mingw_deps" >/dev/null
    cmake --build "$build_win" -j2

    echo "== Linux side of the line: board-sim, null-modem; the head office's pelunarctl"
    if [ ! -f "$build_host/build.ninja" ]; then
        cmake -S . -B "$build_host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DPELUNAR_QT_WINDOW=OFF -DPELUNAR_TESTS=OFF >/dev/null
    fi
    cmake --build "$build_host" -j2 --target board-sim pelunarctl
    c++ -std=c++17 -O1 -Wall -o "$build_host/null-modem" tests/wine/null_modem.cpp

    wine_sandbox_reexec "$0" "$@"
fi

# ---------------------------------------------------------------- inside the namespace

wine_sandbox_cover_serial_devices
work="$(mktemp -d "${TMPDIR:-/tmp}/pelunar-wine.XXXXXX")"
wine_sandbox_prefix "$work/prefix"
helper_pid=""

stop_helper() {
    if [ -n "$helper_pid" ]; then
        kill "$helper_pid" 2>/dev/null || true
        wait "$helper_pid" 2>/dev/null || true
        helper_pid=""
    fi
}
cleanup() {
    # wine first: it must never see its terminals close under it.
    wine_sandbox_stop
    stop_helper
    rm -rf "$work"
}
trap cleanup EXIT

# Points COM1 (and COM2) at the given links and every other COM name at nothing, then
# restarts wine so that it maps them, and warms it up: later runs start in a fraction of
# a second. The services that wine leaves running inherit standard input, output and
# error; they must not hold a pipe that a caller waits on.
map_ports() {
    local com1="$1" com2="${2:-}"
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
        printf '"COM1"="%s"\r\n' "$com1"
        printf '"COM2"="%s"\r\n' "$com2"
        for n in $(seq 3 256); do printf '"COM%d"=""\r\n' "$n"; done
        # wine_graphics=null: windows without an X server (the head office link's part).
        if [ -n "${wine_graphics:-}" ]; then
            printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]\r\n"Graphics"="%s"\r\n' "$wine_graphics"
        fi
    } >"$work/ports.reg"
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    wineserver -p
    wine regedit /S "$work/ports.reg" </dev/null >/dev/null 2>&1
    wineserver -k
    wineserver -w
    wineserver -p
    wine cmd /c echo </dev/null >/dev/null 2>&1
}

# Waits up to 10 s for a condition (a helper getting ready).
wait_for() {
    local tries=0
    until eval "$1"; do
        sleep 0.05
        tries=$((tries + 1))
        if [ "$tries" -gt 200 ]; then
            echo "test-windows: gave up waiting for: $1" >&2
            exit 1
        fi
    done
}

echo "== wine prefix"
timeout 300 wineboot -i </dev/null >/dev/null 2>&1
wineserver -w

# ---------------------------------------------------------------- core tests
echo "== core tests under wine"
"$build_host/null-modem" "$work/com1" "$work/com2" >"$work/null-modem.out" &
helper_pid=$!
wait_for 'grep -q ready "$work/null-modem.out" 2>/dev/null'
map_ports "$work/com1" "$work/com2"

# A time zone 5:45 ahead of UTC: a clock that gave UTC or dropped the minutes of the
# offset would fail.
status=0
PELUNAR_TEST_PORTS="COM1 COM2" TZ=UTC-05:45 timeout 600 \
    wine "$build_win/tests/core_tests.exe" --gtest_brief=1 </dev/null >"$work/core.log" 2>&1 || status=$?
cat "$work/core.log"
if [ "$status" -ne 0 ]; then
    echo "test-windows: core tests failed under wine (status $status)" >&2
    exit 1
fi
if grep -q "names no joined COM ports" "$work/core.log"; then
    echo "test-windows: the serial tests did not see their ports" >&2
    exit 1
fi
wineserver -k
wineserver -w
stop_helper

# ---------------------------------------------------------------- end to end
echo "== pelunarctl.exe against board-sim on COM1"
export TZ=UTC-05:45 # the board's clock and wine's agree only if both read the same zone
"$build_host/tools/board-sim/board-sim" --link "$work/board" --positions 4 --instant \
    --log "$work/sim.log" >"$work/sim.out" 2>&1 &
helper_pid=$!
wait_for '[ -L "$work/board" ] && [ -s "$work/sim.out" ]'
map_ports "$work/board"

office="$work/office"
cp -r examples/office "$office"
cd "$office"
ctl="$build_win/tools/pelunarctl/pelunarctl.exe"
# Runs pelunarctl.exe; its output lands in $work/out and $work/err, with the line ends
# of a Windows console program (CR LF) made Unix ones.
run_ctl() {
    local status=0
    timeout 120 wine "$ctl" "$@" </dev/null >"$work/out.crlf" 2>"$work/err.crlf" || status=$?
    tr -d '\r' <"$work/out.crlf" >"$work/out"
    tr -d '\r' <"$work/err.crlf" >"$work/err"
    sed 's/^/  | /' "$work/err"
    return "$status"
}

echo "-- settings: board 1 on COM1"
run_ctl settings --board 1 --mode port --port COM1 --currencies 4 --positions 4 ||
    fail "settings exited with $?"
wine reg query 'HKCU\Software\ORVENTA\ZUNDRAL\ZUNDRAL_0' </dev/null 2>/dev/null | tr -d '\r' >"$work/reg"
sed 's/^/  | /' "$work/reg"
for expected in "COMMMODE REG_SZ 2" "COMMNAME REG_SZ COM1" "ValCnt REG_SZ 4" "SignCnt REG_SZ 4" \
                "DevAdr REG_SZ 1" "DX_SERNUM REG_SZ"; do
    tr -s ' \t' ' ' <"$work/reg" | sed 's/^ //; s/ $//' | grep -qx "$expected" ||
        fail "registry lacks '$expected'"
done

echo "-- a board whose mode is stored as a number, not a text"
wine reg add 'HKCU\Software\ORVENTA\ZUNDRAL\ZUNDRAL_1' /v COMMMODE /t REG_DWORD /d 2 /f \
    </dev/null >/dev/null 2>&1
status=0
run_ctl settings --board 2 || status=$?
[ "$status" -eq 2 ] || fail "settings of a damaged board exited with $status"
grep -qx "pelunarctl: Invalid data type for 'COMMMODE'" "$work/err" || fail "no store error shown"
# The window's test after this one has board 1 alone set up.
wine reg delete 'HKCU\Software\ORVENTA\ZUNDRAL\ZUNDRAL_1' /f </dev/null >/dev/null 2>&1

echo "-- write"
run_ctl write || fail "write exited with $?"
[ "$(tail -n 1 "$work/err")" = "Передача курсов валюты в табло завершена. " ] ||
    fail "write did not report its end"

echo "-- read"
run_ctl read || fail "read exited with $?"
sed 's/^/  | /' "$work/out"
# What the board sends back are the rates of default.txt, buy and sell of each currency.
awk -F'\t' '{ gsub(/ /, "", $2); gsub(/ /, "", $3); print $2; print $3 }' \
    "$work/out" >"$work/rates-read"
tr -d '\r' <default.txt | head -n 8 >"$work/rates-sent"
cmp -s "$work/rates-read" "$work/rates-sent" || fail "read gave other rates than were written"

echo "-- clock"
run_ctl clock || fail "clock exited with $?"
sleep 0.2
offset="$(sed -n 's/.*clock accepted: .*offset \([-+][0-9.]*\) ms.*/\1/p' "$work/sim.log" "$work/sim.out" | tail -n 1)"
echo "  board-sim measured the clock $offset ms off"
if [ -z "$offset" ] || ! awk -v o="$offset" 'BEGIN { exit !(o < 1000 && o > -1000) }'; then
    fail "the board's clock was not set to the local time"
fi

echo "-- a port name that leads to no serial port says why"
# COM5 is mapped to nothing: wine opens something there that is no serial line.
run_ctl settings --board 3 --mode port --port COM5 --currencies 4 --positions 4 || fail "settings exited with $?"
status=0
run_ctl write --board 3 || status=$?
[ "$status" -eq 1 ] || fail "a write to a port that is none exited with $status"
grep -qx "Это не последовательный порт." "$work/err" || fail "no reason was given beside Ошибка связи"
# The window's test after this one has board 1 alone set up.
wine reg delete 'HKCU\Software\ORVENTA\ZUNDRAL\ZUNDRAL_2' /f </dev/null >/dev/null 2>&1

echo "-- find-adapter without the driver library"
status=0
run_ctl find-adapter || status=$?
[ "$status" -eq 1 ] || fail "find-adapter without a driver exited with $status"
[ "$(tail -n 1 "$work/err")" = "Drovix адаптер не найден." ] || fail "find-adapter found something"

# The adapter modes, through our stand-in driver library beside a copy of the program:
# an adapter whose COM port is COM1, where board-sim listens.
echo "-- the adapter on COM1, through a driver library beside the program"
mkdir "$work/bin"
cp "$ctl" "$work/bin/pelunarctl.exe"
cp "$build_win/tests/fake_ftd2xx.dll" "$work/bin/ftd2xx.dll"
ctl="$work/bin/pelunarctl.exe"
export PELUNAR_FAKE_FTD2XX="present=1;port=1;serial=DX-E2E"
run_ctl find-adapter || fail "find-adapter exited with $?"
[ "$(cat "$work/out")" = "$(printf 'port=COM1\nserial=DX-E2E')" ] || fail "find-adapter printed $(cat "$work/out")"
run_ctl settings --board 1 --mode auto || fail "settings exited with $?"
cp "$source_dir/tests/wine/rates.txt" today.txt
run_ctl write --rates today.txt || fail "write exited with $?"
grep -qx "Используется Drovix -> COM1" "$work/err" || fail "the adapter's port was not used"
run_ctl read || fail "read exited with $?"
awk -F'\t' '{ gsub(/ /, "", $2); gsub(/ /, "", $3); print $2; print $3 }' \
    "$work/out" >"$work/rates-read"
tr -d '\r' <today.txt >"$work/rates-sent"
cmp -s "$work/rates-read" "$work/rates-sent" || fail "read through the adapter gave other rates"
run_ctl settings --board 1 --mode serial --serial DX-WRONG || fail "settings exited with $?"
status=0
run_ctl check || status=$?
[ "$status" -eq 1 ] || fail "check with an unknown serial number exited with $status"
grep -qx " FT_Error" "$work/err" || fail "an unknown serial number did not give FT_Error"
unset PELUNAR_FAKE_FTD2XX

cd "$source_dir"
echo "== pelunar.exe, the window, against board-sim on COM1"
timeout 300 scripts/test-win32-window.sh "$build_win/gui/win32/pelunar.exe" "$source_dir/examples/office" \
    "$work/sim.log" "$build_win/screenshots" || fail "the window's checks failed (status $?)"

source scripts/wine-head-office-link.sh

echo "-- frames on the line"
sed 's/^/  /' "$work/sim.log"

if [ "$failures" -ne 0 ]; then
    echo "test-windows: $failures end-to-end check(s) failed" >&2
    exit 1
fi
echo "== Windows tests passed"
