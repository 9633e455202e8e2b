#!/usr/bin/env bash
# man_covers_help.sh PROGRAM MANPAGE: every option that PROGRAM --help names is in the
# man page. When the help lists commands ("commands:"), each command has a section of
# its own (.SS COMMAND ...), and every option of COMMAND --help is named in it.
set -uo pipefail
program="$1"
page="$2"
source "$(dirname "$0")/../../scripts/checks.sh"

# The page's text without roff's escapes for a hyphen and for fonts.
text="$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$page")"

# Whether the text names the option itself, not one that only begins like it.
names() { grep -qE -- "(^|[^a-z0-9-])$1(\$|[^a-z0-9-])"; }
options_of() { grep -o -- '--[a-z][a-z0-9-]*' | sort -u; }
section_of() {
    # The lines from ".SS COMMAND" up to the next heading.
    awk -v c="$1" '/^\.S[HS] / { inside = ($1 == ".SS" && $2 == c) } inside' <<<"$text"
}

help="$("$program" --help)" || fail "$program --help failed"
for option in $(options_of <<<"$help"); do
    names "$option" <<<"$text" || fail "$option of --help is not in $page"
done

commands="$(awk '/^commands:/ { listing = 1; next } listing && /^  [a-z]/ { print $1 } listing && !/^  / { listing = 0 }' <<<"$help")"
for command in $commands; do
    section="$(section_of "$command")"
    if [ -z "$section" ]; then
        fail "command $command has no section (.SS $command) in $page"
        continue
    fi
    command_help="$("$program" "$command" --help)" || fail "$program $command --help failed"
    for option in $(options_of <<<"$command_help"); do
        [ "$option" = --help ] && continue
        names "$option" <<<"$section" || fail "$option of $command --help is not in the section of $command"
    done
done

checks_end "$(basename "$0")"
echo "ok: $page covers $(basename "$program") --help"
