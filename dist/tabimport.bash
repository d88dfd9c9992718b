# tabimport.bash - bash completion for tabimport.
#
# The commands, options and option values come from the program's own
# --help (so new ones complete without a change here); this file adds
# what --help cannot say: the encoding names, and which values are files.

# Encodings offered for --encoding (any ICU converter name is accepted).
_tabimport_encodings="UTF-8 windows-1252 windows-1250 windows-1251 windows-1253 windows-1254
ISO-8859-1 ISO-8859-2 ISO-8859-5 ISO-8859-7 ISO-8859-9 ISO-8859-15 KOI8-R IBM437 IBM850
Shift_JIS EUC-JP GBK GB18030 Big5 EUC-KR US-ASCII"

# Options whose value is a name, a number or a formula, not a file.
_tabimport_no_file_options=" --view --header --footer --lines-per-page --form --response-to
--date-separator --time-separator --decimal --thousands --parent --field --computed --default
--translate --validate --column --lines --from -j --jobs --commit-interval --port "

# _tabimport_read_help PROGRAM [COMMAND...]: reads the help of a command
# into _tabimport_subcommands (its subcommands), _tabimport_options (all
# its option names), _tabimport_values (OPTION=TYPE for each option that
# takes a value) and _tabimport_positionals (the names of its arguments).
_tabimport_read_help() {
    local line section="" optspec names type name
    _tabimport_subcommands=() _tabimport_options=() _tabimport_values=() _tabimport_positionals=()
    while IFS= read -r line; do
        case $line in
        Subcommands:*) section=sub; continue ;;
        Options:*) section=opt; continue ;;
        Positionals:*) section=pos; continue ;;
        "  "[!\ ]*) ;;
        *) continue ;;
        esac
        # "  OPTSPEC  description": OPTSPEC is the names and the value type.
        optspec=${line#  }
        optspec=${optspec%%  *}
        names=${optspec%% *}
        type=""
        [[ $optspec == *" "* ]] && type=${optspec#* } && type=${type%% *}
        case $section in
        sub) _tabimport_subcommands+=("$names") ;;
        pos) _tabimport_positionals+=("$names") ;;
        opt)
            [[ $type == Excludes: || $type == Needs: ]] && type=""
            local -a list
            IFS=, read -ra list <<<"$names"
            for name in "${list[@]}"; do
                _tabimport_options+=("$name")
                [[ -n $type ]] && _tabimport_values+=("$name=$type")
            done
            ;;
        esac
    done < <(LC_ALL=C "$@" --help 2>/dev/null)
}

# The value type of an option of the current command ("" for a flag).
_tabimport_value_type() {
    local entry
    for entry in "${_tabimport_values[@]}"; do
        [[ ${entry%%=*} == "$1" ]] && { printf '%s\n' "${entry#*=}"; return 0; }
    done
    return 1
}

# Completes the value of option $1 (its type $2) for the word $3.
_tabimport_complete_value() {
    local option=$1 type=$2 cur=$3
    if [[ $type == *:\{*\}* ]]; then
        local choices=${type#*:\{}
        choices=${choices%%\}*}
        COMPREPLY=($(compgen -W "${choices//,/ }" -- "$cur"))
    elif [[ $option == --encoding ]]; then
        COMPREPLY=($(compgen -W "$_tabimport_encodings" -- "$cur"))
    elif [[ $type == TEXT* && $_tabimport_no_file_options != *" $option "* ]]; then
        _tabimport_complete_files "$cur" "$([[ $option == --format ]] && echo col)"
    fi
}

# File names (of extension $2 when given, and directories) for word $1.
_tabimport_complete_files() {
    local IFS=$'\n'
    if [[ -n $2 ]]; then
        COMPREPLY=($(compgen -d -- "$1") $(compgen -f -X "!*.$2" -- "$1"))
    else
        COMPREPLY=($(compgen -f -- "$1"))
    fi
    compopt -o filenames 2>/dev/null
}

_tabimport() {
    local cur prev words cword split
    if declare -F _init_completion >/dev/null; then
        _init_completion -s || return
    else
        words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
        cur=${words[cword]} prev=${words[cword - 1]}
    fi
    local program=${words[0]}
    local -a path=()
    _tabimport_read_help "$program"

    # Walk the words before the cursor: subcommands deepen the command,
    # options that take a value skip it.
    local i word skip=""
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if [[ -n $skip ]]; then skip=""; continue; fi
        if [[ $word == -* ]]; then
            [[ $word != *=* ]] && _tabimport_value_type "$word" >/dev/null && skip=1
        elif [[ " ${_tabimport_subcommands[*]} " == *" $word "* ]]; then
            path+=("$word")
            _tabimport_read_help "$program" "${path[@]}"
        fi
    done

    local type
    if [[ $prev == -* && $cur != -* ]] && type=$(_tabimport_value_type "$prev"); then
        _tabimport_complete_value "$prev" "$type" "$cur"
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "${_tabimport_options[*]}" -- "$cur"))
        return
    fi
    if ((${#_tabimport_subcommands[@]})); then
        COMPREPLY=($(compgen -W "${_tabimport_subcommands[*]}" -- "$cur"))
        return
    fi
    # Arguments: file names where the command takes files.
    local positional
    for positional in "${_tabimport_positionals[@]}"; do
        case $positional in
        COLFILE) _tabimport_complete_files "$cur" col; return ;;
        *FILE*) _tabimport_complete_files "$cur"; return ;;
        esac
    done
} &&
    complete -F _tabimport tabimport
