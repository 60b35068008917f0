# bash completion for varnock-cli                          -*- shell-script -*-
#
# The subcommands, their options and which options take a value are read from
# the program's own --help (once per shell and subcommand), so completion
# offers what the installed program accepts. Subcommands whose positionals are
# files (log, summary, messages, dtcs, nodes, signals, report, dbc) complete
# file names, --dbc the names of DBC files and report's -o, --output any file
# name.

declare -gA _varnock_cli_help_words

# Prints what one --help text declares, one item a line: "sub NAME" for a
# subcommand, "flag --NAME" for an option without a value, "value --NAME" for
# an option that takes one, "files" when the positionals are files.
_varnock_cli_words() {
    local program=$1 sub=$2
    local key="$program $sub"
    if [[ ! -v _varnock_cli_help_words[$key] ]]; then
        # shellcheck disable=SC2086 # no subcommand: no argument
        _varnock_cli_help_words[$key]=$(LC_ALL=C "$program" $sub --help 2>/dev/null | awk '
            /^[^ ]/ { section = $0; next }
            section ~ /^Subcommands:/ && /^  [a-z]/ { print "sub " $1; next }
            section ~ /^Positionals:/ && $1 ~ /FILE/ { print "files"; next }
            # An option in any group of options: its names, then the name of its
            # value if it takes one, then what it needs or excludes, then (after
            # two spaces, or on the next line) its description.
            /^  -/ {
                head = substr($0, 3)
                end = index(head, "  ")
                if (end) head = substr(head, 1, end - 1)
                split(head, words, " ")
                kind = (words[2] == "" || words[2] ~ /^(REQUIRED|Needs:|Excludes:)$/) ? "flag" : "value"
                n = split(words[1], names, ",")
                for (i = 1; i <= n; i++)
                    if (names[i] ~ /^--/) print kind " " names[i]
            }')
    fi
    printf '%s\n' "${_varnock_cli_help_words[$key]}"
}

_varnock_cli() {
    local cur prev words cword
    _init_completion || return

    # The subcommand is the first word after the program that is no option.
    local sub='' i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} != -* ]]; then
            sub=${words[i]}
            break
        fi
    done

    local kind word files='' subs=() flags=() values=()
    while read -r kind word; do
        case $kind in
            sub) subs+=("$word") ;;
            flag) flags+=("$word") ;;
            value) values+=("$word") ;;
            files) files=1 ;;
        esac
    done < <(_varnock_cli_words "${words[0]}" "$sub")

    # --da of the subcommands that read files (log, summary, messages, dtcs,
    # nodes) also takes the word global.
    if [[ $prev == --da && $files ]]; then
        mapfile -t COMPREPLY < <(compgen -W global -- "$cur")
        return
    fi

    # --dbc takes a DBC file.
    if [[ $prev == --dbc ]]; then
        _filedir dbc
        return
    fi

    # report's page goes to a file.
    if [[ $prev == -o || $prev == --output ]]; then
        _filedir
        return
    fi

    # The value of an option is the user's to type.
    for word in "${values[@]}"; do
        [[ $prev == "$word" ]] && return
    done

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${flags[*]} ${values[*]}" -- "$cur")
    elif [[ -z $sub ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${subs[*]}" -- "$cur")
    elif [[ $files ]]; then
        _filedir
    fi
} &&
    complete -F _varnock_cli varnock-cli
