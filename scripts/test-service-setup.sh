#!/usr/bin/env bash
# The head office link's service set up as the README says, and run, on this machine:
#
#   scripts/test-service-setup.sh [BUILD_DIR]      (as root; BUILD_DIR defaults to build/)
#
# What the package does (its sysusers file, its postinst), then the README's steps for
# the office folder /srv/office: a cashier "kassa" who used the folder before, the
# folder shared through the group pelunar-office, /etc/pelunar/follow-srv-office.conf
# and the password file, the boards' settings stored as the pelunar user before the
# service ever ran. Then the unit's ExecStart, read from pelunar-follow@.service with
# the instance put in, run with --once as the unit would run it (its user, groups,
# environment, umask and working directory; no systemd needed) against a real
# mosquitto on 127.0.0.1 and board-sim, after the head office published a document.
# Checked: the follower read its password and applied the document to the folder, the
# board and the journal; the cashier then writes the board (a journal line) and saves
# the rates file over the service's; and the service applies the next document over
# the cashier's files.
#
# Nothing of the machine changes: it runs in a mount namespace of its own in which /etc
# is a copy (the users and groups it makes live there), and /var/lib, /srv and /run are
# empty folders (/run hidden so that the postinst leaves udev and systemd alone).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/checks.sh
source scripts/systemd-unit.sh

if [ "${PELUNAR_SERVICE_NAMESPACE:-}" != 1 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "test-service-setup: SKIPPED: it makes users and groups, which needs root"
        exit 0
    fi
    build="$(realpath "${1:-build}")"
    for program in tools/pelunarctl/pelunarctl tools/board-sim/board-sim; do
        [ -x "$build/$program" ] || { echo "test-service-setup: FAIL: no $build/$program (build it first)" >&2; exit 1; }
    done
    exec unshare -m --propagation private env PELUNAR_SERVICE_NAMESPACE=1 "$0" "$build"
fi

# ---------------------------------------------------------------- inside the namespace
build="$1"
source="$PWD"
unit="$source/packaging/linux/pelunar-follow@.service"
office=/srv/office
office_id="office-12"
password="office-12-secret"

work="$(mktemp -d "${TMPDIR:-/tmp}/pelunar-service.XXXXXX")"
chmod 711 "$work"
sim_pid=
broker_pid=
finish() {
    [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    [ -n "$broker_pid" ] && kill -TERM "$broker_pid" 2>/dev/null && wait "$broker_pid" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT

# Stops at the first failed step: what follows would only fail for the same cause.
must() { checks_end test-service-setup; }

cp -a /etc "$work/etc"
mount --bind "$work/etc" /etc
for folder in /var/lib /srv /run; do
    mkdir -p "$work/root$folder"
    chmod 755 "$work/root$folder"
    mount --bind "$work/root$folder" "$folder"
done

# The programs, where every user may run them ($work is only traversable).
install -d -m 755 "$work/bin"
install -m 755 "$build/tools/pelunarctl/pelunarctl" "$build/tools/board-sim/board-sim" "$work/bin/"
export PATH="$work/bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"

log="$work/log"
# Runs "$@" as USER with the groups of the user database, the way sudo -u does (the
# home, a plain environment, the caller's umask and folder), plus the variables given.
as_user() {
    local user="$1" home
    shift
    home="$(getent passwd "$user" | cut -d: -f6)"
    setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups \
        env -i HOME="$home" USER="$user" LOGNAME="$user" PATH="$PATH" LANG=C.UTF-8 "$@"
}

# ------------------------------------------------------------------ the package
echo "== the package: its user, groups and folders"
install -d /etc/sysusers.d
cp "$source/packaging/linux/pelunar.sysusers" /etc/sysusers.d/pelunar.conf
sh "$source/packaging/debian/postinst" configure >"$log" 2>&1 || fail "postinst configure failed: $(cat "$log")"
getent passwd pelunar >/dev/null || fail "the package made no user pelunar"
must
[ "$(getent passwd pelunar | cut -d: -f6)" = /var/lib/pelunar ] || fail "pelunar's home is not /var/lib/pelunar"
for group in dialout pelunar-office; do
    id -nG pelunar | tr ' ' '\n' | grep -qx "$group" || fail "pelunar is not in the group $group"
done
[ "$(stat -c '%U:%G %a' /var/lib/pelunar 2>/dev/null)" = "pelunar:pelunar 750" ] ||
    fail "/var/lib/pelunar is '$(stat -c '%U:%G %a' /var/lib/pelunar 2>&1)', not pelunar:pelunar 750"
[ "$(stat -c '%U:%G %a' /etc/pelunar 2>/dev/null)" = "root:pelunar 750" ] ||
    fail "/etc/pelunar is '$(stat -c '%U:%G %a' /etc/pelunar 2>&1)', not root:pelunar 750"
must

# ------------------------------------------------------------------ the office before
echo "== the office before the service: kassa's folder, board and settings"
sim_out="$work/sim.out"
board-sim --positions 5 --instant >"$sim_out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    [ -s "$sim_out" ] && break
    sleep 0.05
done
port="$(head -n 1 "$sim_out")"
[ -c "$port" ] || fail "board-sim did not start: $(cat "$sim_out")"
must
# As the package's udev rule leaves the adapter's port.
chgrp dialout "$port"
chmod 660 "$port"

useradd -m -d "$work/kassa" -s /bin/sh -U kassa
adduser kassa dialout >"$log" 2>&1 || fail "adduser kassa dialout: $(cat "$log")"
install -d -o kassa -g kassa -m 755 "$office"
# No rates file yet: the head office's first document brings it, made by the service.
for file in valuts.txt usetablo.txt; do
    install -o kassa -g kassa -m 644 "$source/examples/office/$file" "$office/$file"
done
(cd "$office" && umask 022 && as_user kassa pelunarctl settings --board 1 --mode port --port "$port" \
    --currencies 4 --positions 5) >"$log" 2>&1 || fail "kassa's settings: $(cat "$log")"
must

# ------------------------------------------------------------------ the README's steps
echo "== the README's set-up of the service for $office"
adduser kassa pelunar-office >"$log" 2>&1 || fail "adduser kassa pelunar-office: $(cat "$log")"
touch "$office/journal.csv"
chgrp -R pelunar-office "$office"
chmod -R g+rwX "$office"
chmod g+s "$office"
instance="$(systemd-escape --path "$office")"
conf="/etc/pelunar/follow-$instance.conf"
cp "$source/packaging/linux/follow.conf" "$conf"
install -m 600 -o pelunar /dev/null "/etc/pelunar/$office_id.pw"
# What sudoedit would leave: the files rewritten in place, owner and mode kept.
sed -i -e "s|^OFFICE=.*|OFFICE=$office_id|" \
       -e "s|^OPTIONS=.*|OPTIONS=--user $office_id --password-file /etc/pelunar/$office_id.pw|" "$conf"
printf '%s\n' "$password" >"/etc/pelunar/$office_id.pw"
(cd "$office" && umask 022 && as_user pelunar XDG_CONFIG_HOME=/var/lib/pelunar pelunarctl settings --board 1 \
    --mode port --port "$port" --currencies 4 --positions 5) >"$log" 2>&1 ||
    fail "pelunarctl settings as pelunar before the service ran: $(cat "$log")"
[ -f /var/lib/pelunar/ORVENTA/ZUNDRAL.ini ] || fail "no /var/lib/pelunar/ORVENTA/ZUNDRAL.ini after pelunarctl settings"
must

# ------------------------------------------------------------------ the head office
echo "== the head office's broker and documents"
install -d -m 700 "$work/broker" "$work/head"
mosquitto_passwd -c -b "$work/broker/passwd" head head-secret >/dev/null
mosquitto_passwd -b "$work/broker/passwd" "$office_id" "$password" >/dev/null
cat >"$work/broker/acl" <<'EOF'
pattern read pelunar/%u/rates
pattern write pelunar/%u/status
pattern write pelunar/%u/online

user head
topic write pelunar/+/rates
topic read pelunar/#
EOF
accepting() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
broker_port=
for _ in $(seq 20); do
    candidate=$((20000 + RANDOM % 40000))
    accepting "$candidate" && continue
    cat >"$work/broker/mosquitto.conf" <<EOF
user root
listener $candidate 127.0.0.1
allow_anonymous false
password_file $work/broker/passwd
acl_file $work/broker/acl
persistence false
log_dest stderr
log_type error
EOF
    mosquitto -c "$work/broker/mosquitto.conf" 2>"$work/broker/log" &
    broker_pid=$!
    for _ in $(seq 100); do
        accepting "$candidate" && break
        kill -0 "$broker_pid" 2>/dev/null || break
        sleep 0.05
    done
    if accepting "$candidate"; then
        broker_port=$candidate
        break
    fi
    wait "$broker_pid" 2>/dev/null || true
    broker_pid=
done
[ -n "$broker_port" ] || fail "mosquitto did not start: $(cat "$work/broker/log")"
must
sed -i "s|^BROKER=.*|BROKER=mqtt://127.0.0.1:$broker_port|" "$conf"

printf 'head-secret\n' >"$work/head/head.pw"
chmod 600 "$work/head/head.pw"
cp "$source/examples/office/valuts.txt" "$work/head/valuts.txt"
# Rates files: buy and sell of each of the four currencies, one value a line.
printf '93.10\n95.40\n100.2\n101.3\n117.5\n122.9\n12.75\n13.55\n' >"$work/head/morning.txt"
printf '91.20\n93.60\n98.40\n99.30\n115.1\n120.4\n12.40\n13.20\n' >"$work/head/evening.txt"
printf '92.00\n94.00\n99.00\n100.0\n116.0\n121.0\n12.50\n13.30\n' >"$work/kassa/noon.txt"
publish() {
    (cd "$work/head" && pelunarctl publish --broker "mqtt://127.0.0.1:$broker_port" --office "$office_id" \
        --rates "$1" --user head --password-file "$work/head/head.pw") >"$log" 2>&1 ||
        fail "pelunarctl publish $1: $(cat "$log")"
}

# ------------------------------------------------------------------ the unit's command
# The service's environment: what systemd gives a User= service, Environment= and the
# EnvironmentFile (KEY=VALUE lines; quotes around a value dropped).
declare -A service_env=()
service_user="$(unit_value User)"
service_env[HOME]="$(getent passwd "$service_user" | cut -d: -f6)"
service_env[USER]="$service_user"
service_env[LOGNAME]="$service_user"
service_env[SHELL]="$(getent passwd "$service_user" | cut -d: -f7)"
service_env[PATH]="$PATH"
read_unit_environment
read_unit_command "$work/bin"

groups="$(id -G "$service_user" | tr ' ' '\n')"
for group in $(unit_value SupplementaryGroups); do groups+=$'\n'"$(getent group "$group" | cut -d: -f3)"; done
groups="$(sort -u <<<"$groups" | paste -sd,)"
environment=()
for name in "${!service_env[@]}"; do environment+=("$name=${service_env[$name]}"); done
working_directory="$(unit_value WorkingDirectory)"
echo "  $(printf '%q ' "${command[@]}")"
echo "  as $service_user (groups $groups), umask $(unit_value UMask), in $working_directory"

# The unit's command with --once: the retained document, then the end.
follow_once() {
    local status=0
    (umask "$(unit_value UMask)" &&
        exec setpriv --reuid="$service_user" --regid="$(unit_value Group)" --groups="$groups" --no-new-privs \
            env -i -C "$working_directory" "${environment[@]}" timeout 60 "${command[@]}" --once) \
        >"$log" 2>&1 || status=$?
    [ "$status" -eq 0 ] || fail "the service's follow --once ended with $status: $(cat "$log")"
}

# The rates file's values, line ends and a board's padding blanks aside.
values_of() { tr -d '\r' <"$1" | sed 's/ *$//'; }
# Board 1's journal lines of a document applied (the others of usetablo.txt are skipped).
document_lines() { grep -c '^[^;]*;1;[^;]*;[^;]*;документ;выполнено;' "$office/journal.csv" || true; }

# ------------------------------------------------------------------ the runs
echo "== the morning's document, applied by the service"
publish morning.txt
must
follow_once
must
[ "$(values_of "$office/default.txt")" = "$(values_of "$work/head/morning.txt")" ] ||
    fail "default.txt does not hold the morning's rates: $(values_of "$office/default.txt" | paste -sd' ')"
[ -f "$office/.pelunar-applied" ] || fail "no .pelunar-applied after the document"
[ "$(document_lines)" -eq 1 ] || fail "journal.csv has $(document_lines) document lines, not 1"
head -c 3 "$office/journal.csv" | cmp -s - <(printf '\xef\xbb\xbf') || fail "journal.csv does not start with its heading"

echo "== the cashier: writes the board, reads it back into default.txt"
kassa() { (cd "$office" && umask 022 && as_user kassa "$@") >"$log" 2>&1; }
lines_before="$(wc -l <"$office/journal.csv")"
kassa pelunarctl write --board 1 --rates "$work/kassa/noon.txt" || fail "kassa's pelunarctl write: $(cat "$log")"
lines_after="$(wc -l <"$office/journal.csv")"
[ "$lines_after" -eq $((lines_before + 1)) ] ||
    fail "kassa's write added $((lines_after - lines_before)) lines to journal.csv, not 1"
kassa pelunarctl read --board 1 --save default.txt || fail "kassa's pelunarctl read --save default.txt: $(cat "$log")"
[ "$(values_of "$office/default.txt")" = "$(values_of "$work/kassa/noon.txt")" ] ||
    fail "default.txt does not hold what kassa read: $(values_of "$office/default.txt" | paste -sd' ')"
[ "$(stat -c %U "$office/default.txt")" = kassa ] || fail "default.txt was not saved again by kassa"

echo "== the evening's document, over the cashier's files"
publish evening.txt
must
follow_once
[ "$(values_of "$office/default.txt")" = "$(values_of "$work/head/evening.txt")" ] ||
    fail "default.txt does not hold the evening's rates: $(values_of "$office/default.txt" | paste -sd' ')"
[ "$(document_lines)" -eq 2 ] || fail "journal.csv has $(document_lines) document lines, not 2"
kassa pelunarctl read --board 1 || fail "kassa's pelunarctl read: $(cat "$log")"
grep -q '91.20' "$log" || fail "the board does not show the evening's rates: $(cat "$log")"

echo "  $office:"
ls -la "$office" | sed 's/^/  | /'
checks_end test-service-setup
echo "== the service set-up works as the README writes it"
