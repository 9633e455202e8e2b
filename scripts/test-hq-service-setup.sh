#!/usr/bin/env bash
# The head office's service set up as the README says, and run, on this machine:
#
#   scripts/test-hq-service-setup.sh [BUILD_DIR]   (as root; BUILD_DIR defaults to build/)
#
# What the package does (its sysusers file, its postinst), then the README's steps: the
# signing key in /etc/pelunar-hq, the pelunar-hq user's alone; /etc/pelunar-hq/hq.conf
# and the broker's password file; a user of the API and an office added as the
# pelunar-hq user before the service ever ran. Then the unit's ExecStart, read from
# pelunar-hq.service, run as the unit would run it (its user, environment, umask and
# working directory; no systemd needed) against a real mosquitto on 127.0.0.1.
# Checked: the record is the pelunar-hq user's alone; a login and a publication through
# the API; the office's signed document retained at the broker; a key others may read
# refused; SIGTERM ends it with status 0.
#
# Nothing of the machine changes: it runs in a mount namespace of its own in which /etc
# is a copy (the users and groups it makes live there), and /var/lib and /run are empty
# folders (/run hidden so that the postinst leaves udev and systemd alone).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/checks.sh
source scripts/systemd-unit.sh

if [ "${PELUNAR_HQ_SERVICE_NAMESPACE:-}" != 1 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "test-hq-service-setup: SKIPPED: it makes users and groups, which needs root"
        exit 0
    fi
    build="$(realpath "${1:-build}")"
    if [ ! -x "$build/tools/pelunar-hq/pelunar-hq" ]; then
        echo "test-hq-service-setup: FAIL: no $build/tools/pelunar-hq/pelunar-hq (build it first)" >&2
        exit 1
    fi
    exec unshare -m --propagation private env PELUNAR_HQ_SERVICE_NAMESPACE=1 "$0" "$build"
fi

# ---------------------------------------------------------------- inside the namespace
build="$1"
source="$PWD"
unit="$source/packaging/linux/pelunar-hq.service"
record=/var/lib/pelunar-hq/pelunar-hq.db

work="$(mktemp -d "${TMPDIR:-/tmp}/pelunar-hq-service.XXXXXX")"
chmod 711 "$work"
broker_pid=
service_pid=
finish() {
    [ -n "$service_pid" ] && kill -KILL "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
    [ -n "$broker_pid" ] && kill -TERM "$broker_pid" 2>/dev/null && wait "$broker_pid" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT
must() { checks_end test-hq-service-setup; }

cp -a /etc "$work/etc"
mount --bind "$work/etc" /etc
for folder in /var/lib /run; do
    mkdir -p "$work/root$folder"
    chmod 755 "$work/root$folder"
    mount --bind "$work/root$folder" "$folder"
done
install -d -m 755 "$work/bin"
install -m 755 "$build/tools/pelunar-hq/pelunar-hq" "$work/bin/"
export PATH="$work/bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
log="$work/log"

# Runs "$@" as USER the way sudo -u does: its groups, its home, a plain environment.
as_user() {
    local user="$1" home
    shift
    home="$(getent passwd "$user" | cut -d: -f6)"
    setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups \
        env -i HOME="$home" USER="$user" LOGNAME="$user" PATH="$PATH" LANG=C.UTF-8 "$@"
}
mode_of() { stat -c '%U:%G %a' "$1" 2>&1; }

# ------------------------------------------------------------------ the package
echo "== the package: the pelunar-hq user and its folders"
install -d /etc/sysusers.d
cp "$source/packaging/linux/pelunar.sysusers" /etc/sysusers.d/pelunar.conf
sh "$source/packaging/debian/postinst" configure >"$log" 2>&1 || fail "postinst configure failed: $(cat "$log")"
getent passwd pelunar-hq >/dev/null || fail "the package made no user pelunar-hq"
must
[ "$(getent passwd pelunar-hq | cut -d: -f6)" = /var/lib/pelunar-hq ] || fail "pelunar-hq's home is not /var/lib/pelunar-hq"
[ "$(mode_of /var/lib/pelunar-hq)" = "pelunar-hq:pelunar-hq 700" ] ||
    fail "/var/lib/pelunar-hq is '$(mode_of /var/lib/pelunar-hq)', not pelunar-hq:pelunar-hq 700"
[ "$(mode_of /etc/pelunar-hq)" = "root:pelunar-hq 750" ] ||
    fail "/etc/pelunar-hq is '$(mode_of /etc/pelunar-hq)', not root:pelunar-hq 750"
must

# ------------------------------------------------------------------ the broker
accepting() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
free_port() {
    local candidate
    for _ in $(seq 50); do
        candidate=$((20000 + RANDOM % 40000))
        accepting "$candidate" || { echo "$candidate"; return; }
    done
}
install -d -m 700 "$work/broker"
mosquitto_passwd -c -b "$work/broker/passwd" hq hq-secret >/dev/null
cat >"$work/broker/acl" <<'ACL'
user hq
topic write pelunar/+/rates
topic read pelunar/#
ACL
broker_port="$(free_port)"
cat >"$work/broker/mosquitto.conf" <<CONF
user root
listener $broker_port 127.0.0.1
allow_anonymous false
password_file $work/broker/passwd
acl_file $work/broker/acl
persistence false
log_dest stderr
log_type error
CONF
mosquitto -c "$work/broker/mosquitto.conf" 2>"$work/broker/log" &
broker_pid=$!
wait_until 10 "accepting $broker_port" || fail "mosquitto did not start: $(cat "$work/broker/log")"
must

# ------------------------------------------------------------------ the README's steps
echo "== the README's set-up of pelunar-hq.service"
http_port="$(free_port)"
openssl genpkey -algorithm ed25519 -out /etc/pelunar-hq/head.key 2>"$log" || fail "openssl genpkey: $(cat "$log")"
chown pelunar-hq: /etc/pelunar-hq/head.key
chmod 600 /etc/pelunar-hq/head.key
conf=/etc/pelunar-hq/hq.conf
cp "$source/packaging/linux/hq.conf" "$conf"
install -m 600 -o pelunar-hq /dev/null /etc/pelunar-hq/broker.pw
printf 'hq-secret\n' >/etc/pelunar-hq/broker.pw
sed -i -e "s|^BROKER=.*|BROKER=mqtt://127.0.0.1:$broker_port|" \
       -e "s|^OPTIONS=.*|OPTIONS=--user hq --password-file /etc/pelunar-hq/broker.pw --listen 127.0.0.1:$http_port|" "$conf"
(cd / && printf 'anna-password\n' | as_user pelunar-hq pelunar-hq user add anna --role admin --db "$record") \
    >"$log" 2>&1 || fail "pelunar-hq user add as pelunar-hq: $(cat "$log")"
(cd / && as_user pelunar-hq pelunar-hq office add office-12 --name "Тверская, 12" --group north --db "$record") \
    >"$log" 2>&1 || fail "pelunar-hq office add as pelunar-hq: $(cat "$log")"
[ "$(mode_of "$record")" = "pelunar-hq:pelunar-hq 600" ] || fail "the record is '$(mode_of "$record")', not pelunar-hq's 600"
must

# ------------------------------------------------------------------ the unit's command
declare -A service_env=()
read_unit_environment
read_unit_command "$work/bin"
service_user="$(unit_value User)"
echo "  $(printf '%q ' "${command[@]}")"
echo "  as $service_user, umask $(unit_value UMask), in $(unit_value WorkingDirectory)"
# The unit's command as the unit runs it: its user, umask, folder and environment.
as_service=(setpriv --reuid="$service_user" --regid="$(unit_value Group)" --init-groups --no-new-privs
            env -i -C "$(unit_value WorkingDirectory)" HOME=/var/lib/pelunar-hq PATH="$PATH" "${command[@]}")
umask_of_service="$(unit_value UMask)"

echo "== a key others may read is refused"
chmod 640 /etc/pelunar-hq/head.key
status=0
(umask "$umask_of_service" && exec timeout 20 "${as_service[@]}") >"$work/service.log" 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "with a key others may read the service ended with $status, not 2: $(cat "$work/service.log")"
grep -q 'chmod 600' "$work/service.log" || fail "the refusal does not say what to do: $(cat "$work/service.log")"
chmod 600 /etc/pelunar-hq/head.key
must

echo "== the service: a login and a publication through the API"
# The subshell becomes the service itself: a signal to its pid reaches the service.
(umask "$umask_of_service" && exec "${as_service[@]}") >"$work/service.log" 2>&1 &
service_pid=$!
wait_until 10 "accepting $http_port" || fail "pelunar-hq did not start: $(cat "$work/service.log")"
must
api="http://127.0.0.1:$http_port/api"
login="$(curl -s -c "$work/cookies" -H 'Content-Type: application/json' \
    -d '{"user": "anna", "password": "anna-password"}' "$api/login")" || fail "no answer to the login"
csrf="$(sed -n 's/.*"csrf":"\([0-9a-f]*\)".*/\1/p' <<<"$login")"
[ -n "$csrf" ] || fail "the login gave no CSRF token: $login"
must
published="$(curl -s -b "$work/cookies" -H "X-CSRF-Token: $csrf" -H 'Content-Type: application/json' \
    -d '{"rates": [["Доллар США", "92.50", "94.80"]], "groups": ["north"]}' "$api/publish")"
grep -q '"publication":1' <<<"$published" || fail "the publication was not made: $published"
document="$(timeout 10 mosquitto_sub -p "$broker_port" -u hq -P hq-secret -t pelunar/office-12/rates -C 1 -W 5 || true)"
grep -q '"ed25519":' <<<"$document" || fail "no signed document retained for office-12: $document"
grep -q 'office-12' <<<"$document" || fail "the document does not name its office: $document"
for file in "$record" "$record-wal"; do
    [ "$(mode_of "$file")" = "pelunar-hq:pelunar-hq 600" ] || fail "$file is '$(mode_of "$file")', not pelunar-hq's 600"
done
must

echo "== SIGTERM ends it with status 0"
kill -TERM "$service_pid"
status=0
wait "$service_pid" || status=$?
service_pid=
[ "$status" -eq 0 ] || fail "SIGTERM ended the service with $status: $(cat "$work/service.log")"
checks_end test-hq-service-setup
echo "== the head office's service set-up works as the README writes it"
