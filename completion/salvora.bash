# bash completion for salvora and SalvoraDataRetriever.
# Commands and options come from the programs' own --help, so they never
# drift from what the programs take.

_salvora_disk_numbers() {
    # `salvora disks` prints "DiskN<TAB>path<TAB>model..." per disk.
    "$1" disks 2>/dev/null | sed -n 's/^Disk\([0-9][0-9]*\)\t.*/\1/p'
}

_salvora_options() {
    "$@" --help 2>/dev/null | sed -n 's/^  *\(--[a-z][a-z-]*\).*/\1/p; s/^  *--[a-z][a-z-]* [A-Z]* *\(--[a-z][a-z-]*\).*/\1/p'
}

_salvora() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_CWORD:+${COMP_WORDS[COMP_CWORD-1]}}
    local program=${COMP_WORDS[0]}

    # The command is the first word that is not a global option.
    local i command=""
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --registry) ((i++)) ;;
            -*) ;;
            *) command=${COMP_WORDS[i]}; break ;;
        esac
    done

    case $prev in
        --registry|--to|--temp)
            COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --log|--image|--make-image)
            COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --mode) COMPREPLY=($(compgen -W "standard professional" -- "$cur")); return ;;
        --fs) COMPREPLY=($(compgen -W "FAT16 FAT32 NTFS" -- "$cur")); return ;;
        --chain) COMPREPLY=($(compgen -W "auto fat1 fat2 contiguous" -- "$cur")); return ;;
        --deleted) COMPREPLY=($(compgen -W "include exclude only" -- "$cur")); return ;;
        --conflict) COMPREPLY=($(compgen -W "ask overwrite skip rename" -- "$cur")); return ;;
        --types)
            # A comma-separated list: complete the last item.
            local done="" last=$cur
            if [[ $cur == *,* ]]; then done=${cur%,*},; last=${cur##*,}; fi
            COMPREPLY=($(compgen -P "$done" -W "doc xls ppt zip" -- "$last"))
            compopt -o nospace 2>/dev/null
            return ;;
        --partition|--volume|--start|--end|--file|--folder|--after|--before)
            return ;;
    esac

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$(_salvora_options "$program") --help" -- "$cur"))
        else
            local commands
            commands=$("$program" --help 2>/dev/null | sed -n '/^commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_salvora_options "$program" "$command") --help" -- "$cur"))
        return
    fi
    case $command in
        setup) COMPREPLY=($(compgen -d -- "$cur")) ;;
        demo) ;;
        *)
            # A disk: its number, an image file or a device.
            COMPREPLY=($(compgen -W "$(_salvora_disk_numbers "$program")" -- "$cur") $(compgen -f -- "$cur"))
            ;;
    esac
}

_salvora_window() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    if [[ $prev == --registry ]]; then
        COMPREPLY=($(compgen -d -- "$cur"))
    elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--registry --version --help" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

complete -o filenames -F _salvora salvora
complete -o filenames -F _salvora_window SalvoraDataRetriever
