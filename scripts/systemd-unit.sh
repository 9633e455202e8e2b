# What the service tests read from a systemd unit, as systemd reads it; sourced.
# The caller sets `unit` (the unit file) and, for a template, `instance`.

# The [Service] section's values of KEY, one a line, specifiers put in.
unit_values() {
    local value
    awk -v key="$1" '/^\[/ { inside = ($0 == "[Service]") }
                     inside && index($0, key "=") == 1 { print substr($0, length(key) + 2) }' "$unit" |
        while IFS= read -r value; do
            value="${value//%i/${instance:-}}"
            value="${value//%I/$(systemd-escape --unescape "${instance:-}")}"
            printf '%s\n' "${value//%%/%}"
        done
}
unit_value() { unit_values "$1" | tail -n 1; }

# Adds the unit's Environment= and EnvironmentFile= (KEY=VALUE lines; quotes around a
# value dropped; a leading '-' only says the file may be missing) to the caller's
# associative array `service_env`.
read_unit_environment() {
    local file line value assignments word
    while IFS= read -r file; do
        case "$file" in -*) file="${file#-}" && [ -f "$file" ] || continue ;; esac
        while IFS= read -r line || [ -n "$line" ]; do
            case "$line" in '' | '#'* | ';'*) continue ;; esac
            value="${line#*=}"
            value="${value#[\"\']}"
            value="${value%[\"\']}"
            service_env["${line%%=*}"]="$value"
        done <"$file"
    done < <(unit_values EnvironmentFile)
    while IFS= read -r assignments; do
        read -ra words <<<"$assignments"
        for word in "${words[@]}"; do service_env["${word%%=*}"]="${word#*=}"; done
    done < <(unit_values Environment)
}

# Sets the caller's array `command` to ExecStart's words: ${NAME} is one word, $NAME a
# word for each of its blank-separated parts, as systemd reads them; the program is
# taken from BIN_DIR instead of /usr/bin.
read_unit_command() {
    local bin_dir="$1" word
    local -a words parts
    read -ra words <<<"$(unit_value ExecStart)"
    command=()
    for word in "${words[@]}"; do
        if [[ "$word" =~ ^\$\{([A-Za-z_][A-Za-z0-9_]*)\}$ ]]; then
            command+=("${service_env[${BASH_REMATCH[1]}]:-}")
        elif [[ "$word" =~ ^\$([A-Za-z_][A-Za-z0-9_]*)$ ]]; then
            read -ra parts <<<"${service_env[${BASH_REMATCH[1]}]:-}"
            command+=("${parts[@]}")
        else
            command+=("$word")
        fi
    done
    command[0]="$bin_dir/$(basename "${command[0]}")"
}
