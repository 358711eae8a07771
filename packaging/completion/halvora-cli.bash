# bash completion for halvora-cli
_halvora_cli()
{
    local cur prev
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    local streams='@(ac3|eac3|ec3|ddp|dd+|dts|mpa|mp2|mp3|wav|aac|adts|mkv|mka|webm|mp4|m4a|m4v|mov|ts|m2ts|mts|vob|mpg|mpeg)'

    case "$prev" in
        --crc)
            COMPREPLY=($(compgen -W 'ignore fix silence skip' -- "$cur"))
            return ;;
        --track)
            COMPREPLY=($(compgen -W 'all 0 1 2 3 4 5 6 7 8 9' -- "$cur"))
            return ;;
        -O|--output-dir)
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        -o|--output|--log|--remux)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        -s|--start-delay|-e|--end-delay|--cut|-j|--jobs)
            return ;;
    esac

    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W '-o --output -O --output-dir -j --jobs -s --start-delay -e --end-delay
            --original-length --cut --crc --log --info --json -q --quiet --track --remux -h --help --version' -- "$cur"))
        return
    fi

    # Inputs: the streams and containers Halvora reads, in any letter case, and folders.
    local IFS=$'\n'
    COMPREPLY=($(compgen -d -- "$cur"))
    local nocase
    nocase=$(shopt -p nocaseglob nocasematch extglob)
    shopt -s nocasematch extglob
    local f
    for f in $(compgen -f -- "$cur"); do
        [[ -f "$f" && "$f" == *.$streams ]] && COMPREPLY+=("$f")
    done
    eval "$nocase"
    compopt -o filenames 2>/dev/null
}
complete -F _halvora_cli halvora-cli
