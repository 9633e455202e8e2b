# Counting failed checks in a test script, which goes on after a failure to show all.
#
#   source scripts/checks.sh
#   [ -f x ] || fail "no x"      # says FAIL: ... on standard error, counts it
#   checks_end NAME              # exits 1 naming the count if any failed, else returns
#   wait_until SECONDS 'CONDITION' || fail "..."   # polls CONDITION ten times a second

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
checks_end() {
    if [ "$failures" -ne 0 ]; then
        echo "$1: $failures check(s) failed" >&2
        exit 1
    fi
}

# Waits up to `seconds` for a condition; false when it did not come.
wait_until() {
    local seconds="$1" condition="$2" deadline
    deadline=$(($(date +%s%N) + seconds * 1000000000))
    until eval "$condition"; do
        [ "$(date +%s%N)" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}
