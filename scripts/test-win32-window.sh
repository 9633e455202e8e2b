#!/usr/bin/env bash
# The Win32 window, end to end: the real pelunar.exe under wine on a virtual X display,
# worked with xdotool clicks at its controls' places, against board-sim on COM1.
#
#   test-win32-window.sh PELUNAR_EXE OFFICE_FOLDER SIM_LOG SCREENSHOT_FOLDER
#
# Called by test-windows.sh inside its mount namespace, with WINEPREFIX set, COM1
# mapped to board-sim's line, board-sim logging its frames to SIM_LOG, and at least
# one `pelunarctl write` of the office's default.txt in that log already: the window's
# frame must be the same bytes. The office folder is copied; the window runs in the copy.
#
# With no window manager, wine's X window of a captioned window is its client area, so
# the places below are client coordinates, as the window lays out its controls.
set -euo pipefail

exe="$1"
office_source="$2"
sim_log="$3"
shots="$4"
mkdir -p "$shots"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/pelunar-window.XXXXXX")"
xvfb_pid=""
wm_pid=""
app_pid=""
holder_pid=""
source "$(dirname "$0")/checks.sh"

cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    [ -n "$app_pid" ] && wait "$app_pid" 2>/dev/null || true
    [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null || true
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

# ---------------------------------------------------------------- display and wine
display=""
for n in $(seq 91 120); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        display=":$n"
        break
    fi
done
[ -n "$display" ] || { echo "test-win32-window: no free X display" >&2; exit 1; }
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp </dev/null >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_until 10 '[ -e "/tmp/.X11-unix/X${display#:}" ]' || { echo "test-win32-window: Xvfb did not start" >&2; exit 1; }
export DISPLAY="$display"

# Wine's X11 driver hides a captioned window (a dialog, a message box, a file dialog)
# only once a window manager has acknowledged it, and waits 2 s for that when there is
# none, as on this display. A helper keeps the windows' WM_STATE as a window manager
# would, and does nothing else (tests/wine/wm_state.cpp).
c++ -std=c++17 -O1 -Wall -o "$scratch/wm-state" "$(dirname "$0")/../tests/wine/wm_state.cpp" -lX11
"$scratch/wm-state" >"$scratch/wm-state.out" 2>&1 &
wm_pid=$!
wait_until 10 'grep -q ready "$scratch/wm-state.out"' || { echo "test-win32-window: wm-state did not start" >&2; exit 1; }

# wine's desktop process must start with the display known, or every window is made on
# none: restart wine and warm it up with DISPLAY set.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
wineserver -p
timeout 120 wine cmd /c echo </dev/null >/dev/null 2>&1

cp -r "$office_source" "$scratch/office"

# Window ids by name, visible ones only.
window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
visible_windows() { xdotool search --onlyvisible --name "." 2>/dev/null | wc -l; }
# The client size of a window: "WIDTH HEIGHT".
client_size() {
    xdotool getwindowgeometry --shell "$1" | awk -F= '/^WIDTH/ { w = $2 } /^HEIGHT/ { h = $2 } END { print w, h }'
}
click() { # window x y
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.3
}
shoot() { # name window
    import -window root "$shots/$1-screen.png"
    local geometry
    geometry="$(xdotool getwindowgeometry --shell "$2" | awk -F= '
        /^X/ { x = $2 } /^Y/ { y = $2 } /^WIDTH/ { w = $2 } /^HEIGHT/ { h = $2 }
        END { printf "%dx%d+%d+%d", w, h, x, y }')"
    convert "$shots/$1-screen.png" -crop "$geometry" +repage "$shots/$1.png"
}
log_lines() { wc -l <"$sim_log"; }
# Log lines added since line $1.
new_log() { tail -n +"$(($1 + 1))" "$sim_log"; }
# The bytes of the first write frame in a piece of the log, as hex.
write_frame() { sed -n 's/^[0-9-]* [0-9:.]* rx write address [0-9]*: //p' | head -n 1; }

# ---------------------------------------------------------------- start
echo "-- pelunar.exe starts"
started=$(date +%s%N)
(cd "$scratch/office" && exec timeout 170 wine "$exe" </dev/null >"$scratch/app.out" 2>&1) &
app_pid=$!
wait_until 60 '[ -n "$(window_named "^PELUNAR 11.3$")" ]' || { echo "FAIL: the main window did not show" >&2; exit 1; }
main="$(window_named "^PELUNAR 11.3$")"
echo "  the main window showed after $((($(date +%s%N) - started) / 1000000)) ms"
# The start-up load gives the window the height of the office's four currencies.
wait_until 20 '[ "$(client_size "$main" | cut -d" " -f2)" -gt 258 ]' || fail "the start-up load did not size the window"
sleep 0.5
read -r width height <<<"$(client_size "$main")"
echo "  client area ${width}x${height}"
[ "$width" -eq 274 ] || fail "the client area is $width pixels wide, not 274"
bottom=$((height - 21 - 121)) # the top of "Управление табло"
shoot main-started "$main"
# The tooltip of "Настройки", for the screenshot.
xdotool mousemove --window "$main" $((160 + 48)) $((bottom + 92 + 8))
sleep 2
import -window root "$shots/main-tooltip-screen.png"

# ---------------------------------------------------------------- settings dialog
echo "-- settings: board 1 on COM1 through the dialog"
click "$main" $((160 + 48)) $((bottom + 92 + 8)) # Настройки
wait_until 20 '[ -n "$(window_named "Подключение табло")" ]' || { echo "FAIL: the dialog did not show" >&2; exit 1; }
dialog="$(window_named "Подключение табло")"
sleep 0.5
read -r dwidth dheight <<<"$(client_size "$dialog")"
echo "  dialog client area ${dwidth}x${dheight}"
[ "$dwidth" -eq 371 ] && [ "$dheight" -eq 455 ] || fail "the dialog's client area is ${dwidth}x${dheight}, not 371x455"
shoot settings-opened "$dialog"
click "$dialog" 40 $((176 + 72 + 8))  # MODE_COMM
click "$dialog" $((128 + 140)) $((264 + 10)) # COMMNAME, at the end of its text
xdotool key --delay 20 End
for _ in $(seq 1 20); do xdotool key BackSpace; done
xdotool type --delay 40 "COM1"
click "$dialog" $((208 + 20)) $((328 + 10)) # ValCnt
xdotool key End BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 40 "4"
click "$dialog" $((72 + 32)) $((384 + 12)) # Применить
sleep 0.5
wine reg query 'HKCU\Software\ORVENTA\ZUNDRAL\ZUNDRAL_0' </dev/null 2>/dev/null | tr -d '\r' >"$scratch/reg"
sed 's/^/  | /' "$scratch/reg"
for expected in "COMMMODE REG_SZ 2" "COMMNAME REG_SZ COM1" "ValCnt REG_SZ 4"; do
    tr -s ' \t' ' ' <"$scratch/reg" | sed 's/^ //; s/ $//' | grep -qx "$expected" ||
        fail "the registry lacks '$expected' after Применить"
done
shoot settings-applied "$dialog"
ok_pressed=$(date +%s%N)
xdotool mousemove --window "$dialog" $((16 + 24)) $((384 + 12)) click 1 # Ok
wait_until 10 '[ -z "$(window_named "Подключение табло")" ]' || fail "Ok did not close the dialog"
echo "  the dialog gone $((($(date +%s%N) - ok_pressed) / 1000000)) ms after Ok"

# ---------------------------------------------------------------- write
echo "-- Записать в табло"
expected_frame="$(write_frame <"$sim_log")"
[ -n "$expected_frame" ] || fail "no earlier write of default.txt in the board's log to compare with"
mark=$(log_lines)
click "$main" $((8 + 64)) $((bottom + 47 + 8))
wait_until 20 '[ -n "$(new_log $mark | write_frame)" ]' || fail "no write frame reached the board"
written="$(new_log "$mark" | write_frame)"
echo "  frame: $written"
[ -n "$written" ] && [ "$written" = "$expected_frame" ] || fail "the window wrote other bytes than pelunarctl: $written"

# ---------------------------------------------------------------- read
echo "-- the table's editor, then Получить из табло"
# Saves the table through the program's own save dialog into the office folder.
save_table() { # name
    local name="$1" before
    before="$(visible_windows)"
    click "$main" $((160 + 48)) $((bottom + 64 + 8)) # Сохранить файл
    wait_until 20 '[ "$(visible_windows)" -gt "$before" ]' || fail "the save dialog did not open"
    sleep 1
    local open
    open="$(visible_windows)"
    xdotool type --delay 40 "$name"
    local pressed
    pressed=$(date +%s%N)
    xdotool key Return
    wait_until 20 '[ -s "$scratch/office/$name.txt" ] && [ "$(visible_windows)" -lt "$open" ]' ||
        { fail "the table was not saved as $name.txt"; import -window root "$shots/failed-save-$name.png"; }
    echo "  $name.txt saved and the dialog gone $((($(date +%s%N) - pressed) / 1000000)) ms after Return"
    tr -d '\r' <"$scratch/office/$name.txt" 2>/dev/null >"$scratch/$name" || true
}
click "$main" $((82 + 20)) $((41 + 17 + 8)) # the first buy rate: its editor opens
xdotool key End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 40 "1"
xdotool key Tab
xdotool key End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 40 "2"
xdotool key Return Down
xdotool key End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 40 "4"
save_table typed
# Tab went to the sell rate, Enter to the next row's buy rate, Down to the row below.
printf '1\n2\n99.10\n99.95\n4\n121.7\n12.60\n13.40\n' >"$scratch/typed-expected"
cmp -s "$scratch/typed" "$scratch/typed-expected" || fail "typing in the table gave: $(tr '\n' ' ' <"$scratch/typed")"
mark=$(log_lines)
click "$main" $((8 + 64)) $((bottom + 63 + 8)) # Получить из табло
wait_until 20 'new_log $mark | grep -q "read request"' || fail "no read request reached the board"
sleep 1
shoot main-read "$main"
save_table read-back
tr -d '\r' <"$scratch/office/default.txt" >"$scratch/sent"
cmp -s "$scratch/read-back" "$scratch/sent" || fail "the table after the read is not what the board holds: $(tr '\n' ' ' <"$scratch/read-back")"

# ---------------------------------------------------------------- clock
echo "-- Записать время и дату"
mark=$(log_lines)
click "$main" $((8 + 120)) $((16 + 8))
wait_until 20 'new_log $mark | grep -q "clock accepted"' || fail "no valid clock frame reached the board"
new_log "$mark" | sed 's/^/  | /'

# ---------------------------------------------------------------- all boards
echo "-- Записать во все табло"
mark=$(log_lines)
click "$main" $((8 + 64)) $((bottom + 92 + 8))
# Board 1 is the only one set up: the same frame once more, from the run's own thread.
wait_until 30 '[ -n "$(new_log $mark | write_frame)" ]' || fail "the all-boards run sent no write frame"
[ "$(new_log "$mark" | write_frame)" = "$expected_frame" ] || fail "the all-boards run sent another frame than the one board's write"
wait_until 10 '[ -f "$scratch/office/journal.csv" ] && [ "$(grep -c "запись;выполнено" "$scratch/office/journal.csv")" -ge 2 ]' \
    || fail "the journal has no line of the all-boards write"

shoot main-final "$main"

# ---------------------------------------------------------------- a board never set up
echo "-- settings: a board with no stored settings, another board chosen after typing"
click "$main" $((160 + 48)) $((bottom + 92 + 8)) # Настройки
wait_until 20 '[ -n "$(window_named "Подключение табло")" ]' || fail "the dialog did not show again"
dialog="$(window_named "Подключение табло")"
sleep 0.5
click "$dialog" $((144 + 100)) $((144 + 10)) # NUMTABLO's field
xdotool key Down Down # the third board, "Улица": nothing stored for it
sleep 0.5
click "$dialog" $((72 + 32)) $((384 + 12)) # Применить: what the page shows is stored
sleep 0.5
reg_board() { wine reg query "HKCU\\Software\\ORVENTA\\ZUNDRAL\\ZUNDRAL_$1" </dev/null 2>/dev/null | tr -d '\r' | tr -s ' \t' ' ' | sed 's/^ //; s/ $//'; }
for expected in "ValCnt REG_SZ 2" "SignCnt REG_SZ 4" "DevAdr REG_SZ 1"; do
    reg_board 2 | grep -qx "$expected" || fail "a board never set up was stored without '$expected': $(reg_board 2 | tr '\n' ' ')"
done
# The address typed, then another board chosen: the question, and Отмена keeps the page.
click "$dialog" $((208 + 12)) $((300 + 10)) # DevAdr
xdotool key End BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 40 "9"
click "$dialog" $((144 + 100)) $((144 + 10))
xdotool key Up
wait_until 10 '[ -n "$(window_named "^PELUNAR$")" ]' || fail "choosing another board did not ask about the typed address"
shoot settings-board-question "$dialog"
xdotool key Escape # Отмена
wait_until 10 '[ -z "$(window_named "^PELUNAR$")" ]' || fail "the question did not close"
click "$dialog" $((72 + 32)) $((384 + 12)) # Применить
sleep 0.5
reg_board 2 | grep -qx "DevAdr REG_SZ 9" || fail "Отмена did not keep the third board's typed address: $(reg_board 2 | tr '\n' ' ')"
click "$dialog" $((16 + 24)) $((384 + 12)) # Ok
wait_until 10 '[ -z "$(window_named "Подключение табло")" ]' || fail "Ok after Применить did not close the dialog"

# ---------------------------------------------------------------- the office folder
echo "-- default.txt rewritten by another program"
printf '1.11\r\n2.22\r\n3.33\r\n4.44\r\n5.55\r\n6.66\r\n7.77\r\n8.88\r\n' >"$scratch/office/default.txt.new"
mv "$scratch/office/default.txt.new" "$scratch/office/default.txt"
sleep 3 # the window looks once a second
save_table followed
printf '1.11\n2.22\n3.33\n4.44\n5.55\n6.66\n7.77\n8.88\n' >"$scratch/followed-expected"
cmp -s "$scratch/followed" "$scratch/followed-expected" || fail "the window did not take in the new default.txt: $(tr '\n' ' ' <"$scratch/followed")"

echo "-- closing with a typed rate"
click "$main" $((82 + 20)) $((41 + 17 + 8)) # the first buy rate
xdotool key End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 40 "9.99"
xdotool key alt+F4
wait_until 10 '[ -n "$(window_named "^PELUNAR$")" ]' || fail "closing with a typed rate did not ask"
xdotool key Escape # Отмена
sleep 1
[ -n "$(window_named "^PELUNAR 11.3$")" ] || fail "Отмена did not keep the window"
click "$main" $((82 + 20)) $((41 + 17 + 8))
xdotool key alt+F4
wait_until 10 '[ -n "$(window_named "^PELUNAR$")" ]' || fail "closing again did not ask"
xdotool key Return # Да
wait_until 10 '[ -z "$(window_named "^PELUNAR 11.3$")" ]' || fail "Да did not close the window"
[ "$(head -n 1 "$scratch/office/default.txt" | tr -d '\r')" = "9.99" ] || fail "Да did not save the typed rate to default.txt"

# ---------------------------------------------------------------- the office's other writers
echo "-- pelunar.exe again: another program has the boards"
(cd "$scratch/office" && exec timeout 170 wine "$exe" </dev/null >"$scratch/app2.out" 2>&1) &
app_pid=$!
wait_until 60 '[ -n "$(window_named "^PELUNAR 11.3$")" ]' || { echo "FAIL: the main window did not show again" >&2; exit 1; }
main="$(window_named "^PELUNAR 11.3$")"
wait_until 20 '[ "$(client_size "$main" | cut -d" " -f2)" -gt 258 ]' || fail "the second start-up load did not size the window"
sleep 0.5
read -r width height <<<"$(client_size "$main")"
bottom=$((height - 21 - 121))
# Another program holds the office lock: a POSIX lock on the byte that LockFileEx takes
# (wine keeps Windows byte-range locks as POSIX locks, so each sees the other's).
python3 - "$scratch/office/.pelunar-office.lock" "$scratch/held" "$scratch/release" <<'PY' &
import fcntl, os, sys, time
lock = open(sys.argv[1], "a+")
fcntl.lockf(lock, fcntl.LOCK_EX, 1, 0x40000000)
open(sys.argv[2], "w").close()
while not os.path.exists(sys.argv[3]):
    time.sleep(0.05)
PY
holder_pid=$!
wait_until 10 '[ -e "$scratch/held" ]' || fail "the office lock could not be held for the test"
mark=$(log_lines)
click "$main" $((8 + 120)) $((16 + 8)) # the clock button
sleep 2
new_log "$mark" | grep -q "rx clock" && fail "the clock was set while another program had the boards"
shoot main-boards-busy "$main"
touch "$scratch/release"
wait "$holder_pid" 2>/dev/null || true
holder_pid=""
wait_until 20 'new_log $mark | grep -q "clock accepted"' || fail "the clock was not set once the boards were free"

echo "-- the head office's document comes while the cashier types"
click "$main" $((82 + 20)) $((41 + 17 + 8)) # the first buy rate
xdotool key End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 40 "7.7"
# What the head office's follower leaves in the office folder once it has applied a
# document: the lists, the office's intended rates, its record and its state.
issued="$(date "+%Y-%m-%dT09:00:00%:z")"
{
    printf 'PELUNAR intended rates 1\nintent\thead-office\t%s\t%s\n' "$issued" "$issued"
    printf 'rate\tДоллар США\t93.00\t95.00\nrate\tЕвро\t100.00\t102.00\n'
    printf 'rate\tФунт стерлингов\t117.00\t122.00\nrate\tЮань\t12.70\t13.50\n'
} >"$scratch/office/.pelunar-intended"
printf '%s\n' "$issued" >"$scratch/office/.pelunar-applied"
printf 'PELUNAR follow state 1\napplied\t%s\t0123456789abcdef\tverified\nboards\t1\t1\n' "$issued" \
    >"$scratch/office/.pelunar-follow-state"
printf '93.00\r\n95.00\r\n100.00\r\n102.00\r\n117.00\r\n122.00\r\n12.70\r\n13.50\r\n' >"$scratch/office/default.txt.new"
mv "$scratch/office/default.txt.new" "$scratch/office/default.txt"
wait_until 10 '[ "$(client_size "$main" | cut -d" " -f2)" -gt "$height" ]' || fail "the office bar did not show"
# The cashier types on: no box took the keyboard.
xdotool type --delay 40 "5"
[ -z "$(window_named "^PELUNAR$")" ] || fail "the document was asked about in a box"
shoot main-office-offer "$main"
read -r width grown_height <<<"$(client_size "$main")"
bar=$((grown_height - height))
click "$main" $((3 + 130 + 6 + 40)) $((41 + bar - 3 - 21 + 10)) # Оставить мои
import -window "$main" "$scratch/kept.png"
# The sell rate of the first row is not what the boards show: tinted.
tint="$(convert "$scratch/kept.png" -format '%[pixel:p{235,'"$((41 + bar + 17 + 8))"'}]' info:)"
echo "  the first row's sell rate after Оставить мои: $tint"
case "$tint" in *255,214,160*) ;; *) fail "the cells that differ from the boards are not tinted ($tint)" ;; esac
shoot main-kept-mine "$main"
# The offer's buttons are gone, the bar is one line shorter.
read -r width height <<<"$(client_size "$main")"
bottom=$((height - 21 - 121))
save_table kept
[ "$(head -n 1 "$scratch/kept")" = "7.75" ] || fail "keystrokes were lost or the table was replaced: $(tr '\n' ' ' <"$scratch/kept")"

echo "-- a journal that cannot be written: the line above the table says so"
mv "$scratch/office/journal.csv" "$scratch/journal.csv"
mkdir "$scratch/office/journal.csv"
read -r width height <<<"$(client_size "$main")"
mark=$(log_lines)
click "$main" $((8 + 120)) $((16 + 8)) # the clock button
wait_until 20 'new_log $mark | grep -q "clock accepted"' || fail "the clock was not set with the journal out of reach"
wait_until 10 '[ "$(client_size "$main" | cut -d" " -f2)" -gt "$height" ]' || fail "the journal's fault did not show above the table"
shoot main-journal-fault "$main"
rmdir "$scratch/office/journal.csv"
read -r width height <<<"$(client_size "$main")"
bottom=$((height - 21 - 121))

echo "-- closing over the head office's rates: Нет by default"
xdotool key alt+F4
wait_until 10 '[ -n "$(window_named "^PELUNAR$")" ]' || fail "closing with the cashier's rates did not ask"
shoot close-over-newer-rates "$(window_named "^PELUNAR$")"
xdotool key Return # the default: Нет
wait_until 10 '[ -z "$(window_named "^PELUNAR 11.3$")" ]' || fail "Нет did not close the window"
[ "$(head -n 1 "$scratch/office/default.txt" | tr -d '\r')" = "93.00" ] ||
    fail "closing put the table's rates over the head office's in default.txt"

if [ "$failures" -ne 0 ]; then
    echo "test-win32-window: $failures check(s) failed; screenshots in $shots" >&2
    exit 1
fi
echo "== the Win32 window passed; screenshots in $shots"
