# bash completion for qrx
_qrx_drivers() {
    qrx drivers 2>/dev/null | sed -n 's/^\([^ :]*\): .*/\1/p'
}

# Files (or with -d folders), through bash-completion when it is loaded.
_qrx_files() {
    if declare -F _filedir >/dev/null; then
        _filedir "$@"
    elif [ "${1:-}" = -d ]; then
        COMPREPLY=($(compgen -d -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

_qrx() {
    local cur="${COMP_WORDS[COMP_CWORD]}" prev="${COMP_WORDS[COMP_CWORD-1]}"
    local words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
    local commands="drivers identify list extract test cat serve help"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case "${words[i]}" in
            --drivers) ((i++)) ;;
            -*) ;;
            *) command="${words[i]}"; break ;;
        esac
    done

    case "$prev" in
        --port) return ;;
        --drivers|-o|--output) _qrx_files -d; return ;;
        --driver) COMPREPLY=($(compgen -W "$(_qrx_drivers)" -- "$cur")); return ;;
        --order) COMPREPLY=($(compgen -W "archive driver name" -- "$cur")); return ;;
        --encoding) COMPREPLY=($(compgen -W "WINDOWS-1252 CP437 CP850 CP866 CP1251 ISO-8859-1" -- "$cur")); return ;;
        --index) return ;;
    esac

    local common="--help --drivers --shallow --driver --encoding"
    local options
    case "$command" in
        "") COMPREPLY=($(compgen -W "$commands --help --version --drivers" -- "$cur")); return ;;
        help) COMPREPLY=($(compgen -W "$commands" -- "$cur")); return ;;
        drivers) options="--help --drivers --json" ;;
        identify) options="$common --json -r --recursive" ;;
        list) options="$common --json -l --long --order" ;;
        extract) options="$common --order --index -o --output --overwrite -n --skip-existing -v --verbose --quiet --convert --mipmaps --palette --palette-from --png-level" ;;
        test) options="$common --order --index --quiet" ;;
        cat) options="$common --index --convert --mipmaps --palette --palette-from --png-level" ;;
        serve) options="--help --drivers --shallow --encoding --port --no-open" ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        _qrx_files
    fi
}
complete -F _qrx qrx
