# The head office link on Windows, end to end under wine: a part of
# scripts/test-windows.sh, sourced by it inside its mount namespace once the window's
# part is over. It uses that script's prefix, board-sim on COM1 ($work/board, logging to
# $work/sim.log), map_ports, fail and $build_win / $build_host.
#
# A real mosquitto on 127.0.0.1 with users and passwords, one plain and one TLS
# listener; a CA made here, which wine's certificate store holds because this namespace
# shows wine a CA bundle with it (wine builds the store's roots from the machine's
# bundle at every start, and keeps nothing added at run time). Linux's pelunarctl
# publishes, as a head office does. Then, in an office folder of the prefix's C: drive:
#   0. the core tests of the follower's window and settings (skipped by the core tests'
#      run, which has no display driver);
#   1. pelunarctl.exe publish, plain: the document at the broker; pelunarctl.exe
#      follow --once, plain: the frame on COM1 byte for byte, the lists,
#      the journal line, the status document at the broker;
#   2. a wrong password: its own message, status 2;
#   2b. signed documents (a key pair made here, Linux's pelunarctl signing): follow
#      --once --trust applies the document signed for this office, and refuses, with
#      status 2 and nothing written, one signed for another office and copied onto
#      this office's topic;
#   3. TLS with the roots of the Windows certificate store (no --cafile): applied;
#   4. TLS with --cafile of another CA, and with the store's roots to a name the
#      broker's certificate does not carry: each its own message, status 2;
#   5. follow --autostart on: the logon entry (reg query), the settings, the password
#      kept by DPAPI (not in the registry's export, neither as text nor as bytes);
#   6. pelunar-follow.exe started by hand with the folder: a document applied, its log;
#      the session's end (wineboot --end-session sends WM_QUERYENDSESSION and
#      WM_ENDSESSION) ends it with status 0, and wine's new session starts the logon
#      entry's follower, which applies the next document;
#   7. follow --autostart off: that follower is asked to close and ends, the entry and
#      the settings are gone.
# Windows with no display cannot make the follower's window: wine runs on its null
# graphics driver here.

link_started=$(date +%s%N)
link="$work/link"
mkdir -p "$link/bin" "$link/head"
broker_pid=""

stop_broker() {
    if [ -n "$broker_pid" ]; then
        kill "$broker_pid" 2>/dev/null || true
        wait "$broker_pid" 2>/dev/null || true
        broker_pid=""
    fi
}

# A Linux path as wine's Z: drive shows it.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

# A port nobody listens on, for the broker.
free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 40000))
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
    done
}

# ---------------------------------------------------------------- certificates, broker
echo "== the head office link: pelunarctl.exe and pelunar-follow.exe against mosquitto"
certificate() { # NAME SUBJECT [CA]: an EC key and a certificate, self-signed without a CA
    local name="$1" subject="$2" ca="${3:-}"
    if [ -z "$ca" ]; then
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
            -subj "$subject" -keyout "$link/$name.key" -out "$link/$name.crt" 2>/dev/null
    else
        openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
            -subj "$subject" -keyout "$link/$name.key" -out "$link/$name.csr" 2>/dev/null
        printf 'subjectAltName=IP:127.0.0.1\n' >"$link/$name.ext"
        openssl x509 -req -in "$link/$name.csr" -CA "$link/$ca.crt" -CAkey "$link/$ca.key" \
            -CAcreateserial -days 2 -extfile "$link/$name.ext" -out "$link/$name.crt" 2>/dev/null
    fi
}
certificate ca "/CN=PELUNAR test head office CA"
certificate other-ca "/CN=PELUNAR some other CA"
certificate broker "/CN=127.0.0.1" ca
cat /etc/ssl/certs/ca-certificates.crt "$link/ca.crt" >"$link/ca-bundle.crt"
mount --bind "$link/ca-bundle.crt" /etc/ssl/certs/ca-certificates.crt

: >"$link/passwd"
for user in head A; do
    mosquitto_passwd -b "$link/passwd" "$user" "$user-secret"
    printf '%s-secret\n' "$user" >"$link/$user.pw"
    chmod 600 "$link/$user.pw"
done
printf 'wrong\n' >"$link/wrong.pw"
chmod 600 "$link/wrong.pw"
plain_port=$(free_port)
tls_port=$(free_port)
# Started as root, mosquitto would become a user who cannot read this folder.
cat >"$link/mosquitto.conf" <<EOF
user root
allow_anonymous false
password_file $link/passwd
persistence false
log_dest stderr
log_type error
listener $plain_port 127.0.0.1
listener $tls_port 127.0.0.1
cafile $link/ca.crt
certfile $link/broker.crt
keyfile $link/broker.key
EOF
/usr/sbin/mosquitto -c "$link/mosquitto.conf" >"$link/mosquitto.log" 2>&1 &
broker_pid=$!
trap 'stop_broker; cleanup' EXIT
wait_until 10 '(exec 3<>"/dev/tcp/127.0.0.1/$tls_port") 2>/dev/null' ||
    { cat "$link/mosquitto.log" >&2; fail "mosquitto did not start"; }
plain="mqtt://127.0.0.1:$plain_port"
tls="mqtts://127.0.0.1:$tls_port"

# The head office: Linux's pelunarctl, the rates of its folder's lists.
host_ctl="$build_host/tools/pelunarctl/pelunarctl"
printf '\xc4\xee\xeb\xeb\xe0\xf0 \xd1\xd8\xc0\r\n\xc5\xe2\xf0\xee\r\n' >"$link/head/valuts.txt" # Доллар США, Евро
publish() { # BUY1 SELL1 BUY2 SELL2 [BROKER OPTIONS...]: the document for office A
    printf '%s\r\n' "$1" "$2" "$3" "$4" >"$link/head/default.txt"
    shift 4
    (cd "$link/head" && "$host_ctl" publish --office A --user head --password-file "$link/head.pw" \
        "${@:---broker=$plain}") >"$link/publish.out" 2>&1 ||
        { sed 's/^/  | /' "$link/publish.out"; fail "the head office could not publish"; }
}
retained() { # TOPIC: the retained message, as the broker keeps it
    mosquitto_sub -h 127.0.0.1 -p "$plain_port" -u head -P head-secret -t "$1" -C 1 -W 5 2>/dev/null || true
}

# ---------------------------------------------------------------- the office
# The follower's window needs a display driver; wine's null driver needs no X server.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
wine_graphics=null map_ports "$work/board"
cp "$build_win/tools/pelunarctl/pelunarctl.exe" "$build_win/tools/pelunar-follow/pelunar-follow.exe" "$link/bin/"
office="$WINEPREFIX/drive_c/office"
mkdir -p "$office"
cp "$source_dir/examples/office/"* "$office/"
office_win="C:\\office"
cd "$office"
ctl="$link/bin/pelunarctl.exe"
# The registry as the earlier parts left it holds boards of their own.
wine reg delete 'HKCU\Software\ORVENTA\ZUNDRAL' /f </dev/null >/dev/null 2>&1 || true
run_ctl settings --board 1 --mode port --port COM1 --currencies 2 --positions 4 ||
    fail "settings exited with $?"

echo "-- the core tests of the follower's window, now that wine can make one"
status=0
timeout 120 wine "$build_win/tests/core_tests.exe" --gtest_filter='FollowWindow.*:LogonFollow.*:UserSecret.*' \
    </dev/null >"$link/core.crlf" 2>&1 || status=$?
tr -d '\r' <"$link/core.crlf" | grep -E '^\[ *(OK|FAILED|SKIPPED|PASSED) *\]|Failure|Expected|Which is|actual' |
    sed 's/^/  | /'
[ "$status" -eq 0 ] || fail "the core tests of following at logon failed under wine (status $status)"
grep -q 'SKIPPED' "$link/core.crlf" && fail "the window's core tests were skipped"

sim_lines() { wc -l <"$work/sim.log"; }
# The frame a document's rates make on a board of 2 currencies, 4 positions, address 1:
# DLE, the address, each value in its positions (the point shares one), DLE, end code.
frame_of() { printf '\x10\x01%s%s%s%s\x10\xfe' "$@" | od -An -tx1 -v | tr -s ' \n' '  ' | sed 's/^ //; s/ $//' | tr a-f A-F; }
# The frame came to the board after line `mark` of its log.
frame_came() { tail -n +"$(($1 + 1))" "$work/sim.log" | grep -q "rx write address 1: $2\$"; }
documents_journalled() { grep -c ';документ;выполнено;' "$office/journal.csv" 2>/dev/null || true; }
# The office keeps its valuts.txt in UTF-8, as it found it; the head office's is Windows-1251.
printf 'Доллар США\r\nЕвро\r\n' >"$link/valuts.utf8"
lists_are() { # BUY1 SELL1 BUY2 SELL2: the office's lists are the head office's
    cmp -s "$office/valuts.txt" "$link/valuts.utf8" &&
        [ "$(cat "$office/default.txt")" = "$(printf '%s\r\n' "$@")" ]
}

echo "-- pelunarctl.exe publish, as a head office on Windows sends its rates"
run_ctl publish --broker "$plain" --office B --user head --password-file "$(winpath "$link/head.pw")" ||
    fail "publish exited with $?"
grep -qx "pelunarctl: rates for B published on pelunar/B/rates" "$work/err" || fail "publish did not say it was done"
retained pelunar/B/rates | grep -q '"rates": *\[\["Доллар США", *"92.50", *"94.80"\]' ||
    fail "the broker holds no document of the office's rates for B"

echo "-- follow --once, plain MQTT"
publish 92.50 94.80 99.10 99.90
mark=$(sim_lines)
run_ctl follow --once --broker "$plain" --office A --user A --password-file "$(winpath "$link/A.pw")" ||
    fail "follow --once exited with $?"
# Boards 2 and 3 of the list were never set up.
[ "$(cat "$work/out")" = "$(printf '1\tВитрина\tвыполнено\n2\tКасса\tпропущено\n3\tУлица\tпропущено')" ] ||
    fail "follow printed '$(cat "$work/out")'"
expected=$(frame_of 92.50 94.80 99.10 99.90)
wait_until 5 'frame_came $mark "$expected"' || fail "board 1 did not get the frame $expected"
lists_are 92.50 94.80 99.10 99.90 || fail "the office's lists are not the head office's"
grep -q ';документ;выполнено;Доллар США 92.50/94.80, Евро 99.10/99.90' "$office/journal.csv" ||
    fail "no journal line of the document: $(cat "$office/journal.csv" 2>/dev/null)"
status_document=$(retained pelunar/A/status)
issued=$(retained pelunar/A/rates | sed -n 's/.*"issued": *"\([^"]*\)".*/\1/p')
echo "  status: $status_document"
grep -q '"result": *"applied"' <<<"$status_document" || fail "the status document says no 'applied'"
[ -n "$issued" ] && grep -q "\"issued\": *\"$issued\"" <<<"$status_document" ||
    fail "the status document is not about the document issued $issued"

echo "-- a wrong password"
status=0
run_ctl follow --once --broker "$plain" --office A --user A --password-file "$(winpath "$link/wrong.pw")" ||
    status=$?
[ "$status" -eq 2 ] || fail "follow with a wrong password exited with $status"
grep -q "refused the connection" "$work/err" || fail "a wrong password was not named as such"

echo "-- signed: a document for this office applied, one signed for another office refused"
openssl genpkey -algorithm ed25519 -out "$link/sign.key" 2>/dev/null
chmod 600 "$link/sign.key"
openssl pkey -in "$link/sign.key" -pubout -out "$link/sign.pub" 2>/dev/null
publish 92.60 94.90 99.20 99.95 "--broker=$plain" --sign-key "$link/sign.key"
mark=$(sim_lines)
run_ctl follow --once --broker "$plain" --office A --user A --password-file "$(winpath "$link/A.pw")" \
    --trust "$(winpath "$link/sign.pub")" || fail "follow --once --trust of a document signed for A exited with $?"
grep -q "Подпись проверена, ключ" "$work/err" || fail "the signature was not said to be checked"
expected=$(frame_of 92.60 94.90 99.20 99.95)
wait_until 5 'frame_came $mark "$expected"' || fail "board 1 did not get the signed document's frame $expected"
lists_are 92.60 94.90 99.20 99.95 || fail "the signed document did not replace the lists"
grep -q '"verified": *true' <<<"$(retained pelunar/A/status)" || fail "the status does not say the signature was verified"
# Signed for office B, then copied onto A's topic by whoever may write it.
printf '11.00\r\n12.00\r\n13.00\r\n14.00\r\n' >"$link/head/default.txt"
(cd "$link/head" && "$host_ctl" publish --office B --user head --password-file "$link/head.pw" \
    "--broker=$plain" --sign-key "$link/sign.key") >"$link/publish.out" 2>&1 ||
    { sed 's/^/  | /' "$link/publish.out"; fail "the head office could not publish for B"; }
for_b=$(retained pelunar/B/rates)
[ -n "$for_b" ] || fail "the broker holds no document for B"
mosquitto_pub -h 127.0.0.1 -p "$plain_port" -u head -P head-secret -t pelunar/A/rates -r -q 1 -m "$for_b" ||
    fail "B's document could not be put on A's topic"
mark=$(sim_lines)
status=0
run_ctl follow --once --broker "$plain" --office A --user A --password-file "$(winpath "$link/A.pw")" \
    --trust "$(winpath "$link/sign.pub")" || status=$?
[ "$status" -eq 2 ] || fail "follow --once --trust of a document signed for B exited with $status"
grep -q "Документ выпущен для офиса B, а не для этого (A)" "$work/err" ||
    fail "the document for another office was not refused as such"
sleep 1
tail -n +"$((mark + 1))" "$work/sim.log" | grep -q "rx write" && fail "a board was written with B's document"
lists_are 92.60 94.90 99.20 99.95 || fail "B's document changed A's lists"
grep -q '"refused": *{' <<<"$(retained pelunar/A/status)" || fail "the status does not tell the refusal"

echo "-- TLS, the broker's CA among the roots of the Windows certificate store"
publish 93.00 95.00 99.00 99.90 "--broker=$tls" --cafile "$link/ca.crt"
mark=$(sim_lines)
run_ctl follow --once --broker "$tls" --office A --user A --password-file "$(winpath "$link/A.pw")" ||
    fail "follow --once over TLS exited with $?"
expected=$(frame_of 93.00 95.00 99.00 99.90)
wait_until 5 'frame_came $mark "$expected"' || fail "board 1 did not get the frame $expected over TLS"
lists_are 93.00 95.00 99.00 99.90 || fail "the lists were not replaced over TLS"

echo "-- TLS, --cafile of another CA"
status=0
run_ctl follow --once --broker "$tls" --office A --user A --password-file "$(winpath "$link/A.pw")" \
    --cafile "$(winpath "$link/other-ca.crt")" || status=$?
[ "$status" -eq 2 ] || fail "follow with a CA that did not sign the broker's certificate exited with $status"
grep -qi "certificate" "$work/err" || fail "a certificate that fails verification was not named as such"
grep -q "refused the connection" "$work/err" && fail "a certificate problem was told as a refused password"

echo "-- TLS, a name the broker's certificate does not carry (it names 127.0.0.1 only)"
status=0
run_ctl follow --once --broker "mqtts://localhost:$tls_port" --office A --user A \
    --password-file "$(winpath "$link/A.pw")" || status=$?
[ "$status" -eq 2 ] || fail "follow to a broker named otherwise than its certificate exited with $status"
grep -qi "certificate" "$work/err" || fail "a certificate for another name was not named as such"

echo "-- follow --autostart on"
run_ctl follow --autostart on --broker "$tls" --office A --user A --password-file "$(winpath "$link/A.pw")" \
    --cafile "$(winpath "$link/ca.crt")" || fail "--autostart on exited with $?"
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
wine reg query "$run_key" </dev/null 2>/dev/null | tr -d '\r' >"$link/run.txt" || true
sed 's/^/  | /' "$link/run.txt"
entry=$(sed -n 's/^ *\(PELUNAR follow [0-9a-f]\{16\}\) \{2,\}REG_SZ \{2,\}\(.*\)$/\1/p' "$link/run.txt")
command_line=$(sed -n 's/^ *PELUNAR follow [0-9a-f]\{16\} \{2,\}REG_SZ \{2,\}\(.*\)$/\1/p' "$link/run.txt")
[ -n "$entry" ] || fail "no logon entry PELUNAR follow <hash> under $run_key"
[ "$command_line" = "\"$(winpath "$link/bin")\\pelunar-follow.exe\" \"$office_win\"" ] ||
    fail "the logon entry runs '$command_line'"
wine reg export 'HKCU\Software\ORVENTA\PELUNAR' "$(winpath "$link/follow.reg")" /y </dev/null >/dev/null 2>&1 ||
    fail "the follow settings could not be exported"
iconv -f UTF-16 -t UTF-8 "$link/follow.reg" | tr -d '\r' >"$link/follow.txt"
grep -q '^"Password"=hex:' "$link/follow.txt" || fail "no password kept in the settings"
grep -q '^"Broker"="mqtts://127.0.0.1:' "$link/follow.txt" || fail "no broker in the settings"
# The bytes of every binary value, run together as hex.
stored_bytes=$(sed -n '/=hex:/,/[^\\]$/p' "$link/follow.txt" | sed 's/^.*=hex://' | tr -d ' ,\\\n')
password_bytes=$(printf 'A-secret' | od -An -tx1 | tr -d ' \n')
grep -q 'A-secret' "$link/follow.txt" "$link/run.txt" && fail "the password is in the registry as text"
[[ "$stored_bytes" == *"$password_bytes"* ]] && fail "the password is in the registry as bytes"

echo "-- pelunar-follow.exe started with the office folder"
publish 93.10 95.10 99.10 99.80 "--broker=$tls" --cafile "$link/ca.crt"
mark=$(sim_lines)
wine "$link/bin/pelunar-follow.exe" "$office_win" </dev/null >/dev/null 2>&1 &
follower_pid=$!
expected=$(frame_of 93.10 95.10 99.10 99.80)
wait_until 20 'frame_came $mark "$expected" && [ "$(documents_journalled)" -ge 3 ]' ||
    fail "pelunar-follow.exe did not write the document to board 1 and the journal"
lists_are 93.10 95.10 99.10 99.80 || fail "pelunar-follow.exe did not replace the lists"
wait_until 5 'grep -q "board 1 (Витрина): выполнено" follow.log 2>/dev/null' || fail "follow.log has no line of board 1"
for pid in $(pgrep -f 'pelunar-follow\.exe' || true); do
    echo "  pelunar-follow.exe under wine: $(sed -n 's/^VmRSS: *//p' "/proc/$pid/status" 2>/dev/null)"
done

echo "-- the session ends, and the next one starts the logon entry's follower"
timeout 60 wine wineboot --end-session </dev/null >/dev/null 2>&1 || fail "wineboot --end-session exited with $?"
status=0
timeout 20 tail --pid="$follower_pid" -f /dev/null || status=$?
[ "$status" -eq 0 ] || { kill "$follower_pid" 2>/dev/null; fail "pelunar-follow.exe outlived the session's end"; }
status=0
wait "$follower_pid" || status=$?
[ "$status" -eq 0 ] || fail "pelunar-follow.exe ended the session with status $status"
grep -q "following ended: the session ends" follow.log || fail "follow.log does not say the session ended it"
publish 94.00 96.00 99.20 99.70 "--broker=$tls" --cafile "$link/ca.crt"
mark=$(sim_lines)
expected=$(frame_of 94.00 96.00 99.20 99.70)
wait_until 20 'frame_came $mark "$expected" && [ "$(documents_journalled)" -ge 4 ]' ||
    fail "the logon entry's follower did not write the next document"
[ "$(tr -d '\r' <follow.log | grep -c 'pelunar-follow .* following A for C:\\office$')" -eq 2 ] ||
    fail "follow.log does not show two followers started"

echo "-- follow --autostart off"
run_ctl follow --autostart off || fail "--autostart off exited with $?"
wait_until 10 'grep -q "following ended: asked to close" follow.log' ||
    fail "the running follower was not asked to close"
pgrep -f 'pelunar-follow\.exe' >/dev/null && fail "a pelunar-follow.exe is still running"
wine reg query "$run_key" </dev/null 2>/dev/null | grep -q 'PELUNAR follow' && fail "the logon entry is left"
wine reg query 'HKCU\Software\ORVENTA\PELUNAR\Follow' /s </dev/null 2>/dev/null | grep -q 'PELUNAR follow' &&
    fail "the follow settings are left"
sed 's/^/  log | /' follow.log

cd "$source_dir"
stop_broker
echo "== the head office link's part took $((($(date +%s%N) - link_started) / 1000000)) ms"
