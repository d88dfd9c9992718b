#!/usr/bin/env bash
# man_completion_test.sh BUILD_DIR - the manual page renders with man -l
# without warnings, and the bash completion loads in bash without errors
# and completes commands, options, option values and file names.
set -uo pipefail
source "$(dirname "$0")/common.sh"

page="$build/tabimport.1"
rendered="$(MANWIDTH=80 man --warnings -l "$page" 2>"$scratch/man.err")" || fail "man -l $page failed"
[ ! -s "$scratch/man.err" ] || fail "man -l warns: $(cat "$scratch/man.err")"
for heading in "TABIMPORT(1)" NAME SYNOPSIS OPTIONS COMMANDS "FORMAT FILES" FILES ENVIRONMENT \
    "EXIT STATUS" EXAMPLES; do
    grep -q "^$heading" <<<"$rendered" || fail "the rendered page has no $heading"
done
version="$("$build/bin/tabimport" --version)"
grep -q "tabimport $version" <<<"$rendered" || fail "the page does not show version $version"

# A directory with files to complete: a format file, a text file, a folder.
files="$scratch/files"
mkdir -p "$files/reports"
touch "$files/sales.col" "$files/sales.txt"

# complete LINE: what TAB gives at the end of LINE, one word a line,
# sorted; words are split at blanks and at "=", as bash does.
complete_line() {
    (cd "$files" && PATH="$build/bin:$PATH" bash --norc --noprofile -c '
        source /usr/share/bash-completion/bash_completion
        source "$1" || exit 3
        COMP_LINE=$2 COMP_POINT=${#2}
        read -ra COMP_WORDS <<<"${2//=/ = }"
        [[ $2 == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _tabimport tabimport "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$root/dist/tabimport.bash" "$1")
}

loaded="$(bash --norc --noprofile -c 'source /usr/share/bash-completion/bash_completion
    source "$1" && complete -p tabimport' _ "$root/dist/tabimport.bash" 2>&1)"
[ "$loaded" = "complete -F _tabimport tabimport" ] || fail "loading the completion: $loaded"

# line | the completions, sorted, separated by blanks
cases=(
    "tabimport im|import"
    "tabimport |check design export form import infer settings view"
    "tabimport --v|--version"
    "tabimport import --enc|--encoding"
    "tabimport import --encoding Shift|Shift_JIS"
    "tabimport import --encoding=ISO-8859-1|ISO-8859-1 ISO-8859-15"
    "tabimport import --date-order |DMY MDY YMD"
    "tabimport import --on-missing-delimiter c|continue"
    "tabimport import --long-lines t|truncate"
    "tabimport import --long-lines w|whole"
    "tabimport import --report sa|sales.col sales.txt"
    "tabimport infer -o re|reports"
    "tabimport import --format |reports sales.col"
    "tabimport import --header |"
    "tabimport import --header 4 --db x.db sa|sales.col sales.txt"
    "tabimport check |reports sales.col"
    "tabimport check sales.col --data sa|sales.col sales.txt"
    "tabimport check sales.col --data sales.txt --lines |"
    "tabimport design sa|sales.col sales.txt"
    "tabimport design sales.txt --po|--port"
    "tabimport design sales.txt --port |"
    "tabimport design sales.txt --format |reports sales.col"
    "tabimport form |add list remove"
    "tabimport form add --re|--replace"
    "tabimport view add --column |"
    "tabimport export --c|--csv"
)
for case in "${cases[@]}"; do
    line="${case%%|*}" expected="${case#*|}"
    got="$(complete_line "$line" | tr '\n' ' ' | sed 's/ *$//')"
    [ "$got" = "$expected" ] || fail "completing '$line': got '$got', expected '$expected'"
done

# Every encoding offered is one the program accepts.
printf 'A: UNTIL %s\n' "''" >"$scratch/any.col"
echo "text" >"$scratch/any.txt"
for encoding in $(complete_line "tabimport import --encoding "); do
    "$build/bin/tabimport" import --quiet --db "$scratch/enc.db" --settings "$scratch/settings" \
        --format "$scratch/any.col" --encoding "$encoding" "$scratch/any.txt" >/dev/null 2>"$scratch/enc.err" ||
        fail "--encoding $encoding is offered but refused: $(tail -1 "$scratch/enc.err")"
done

finish
