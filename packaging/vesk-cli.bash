# bash completion for vesk-cli                             -*- shell-script -*-

_vesk_cli() {
    local cur prev words cword
    _init_completion || return

    local commands="init migrate check try reparse answers answer sites add import remove run
        rank export-sites query history keyword rank-history export report schedule"
    local keyword_commands="add remove import list"
    local schedule_commands="set show remove"

    # The command (and the keyword's own) is the first word that is no option or its value.
    local i command="" subcommand=""
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --dir | --db) ((i++)) ;;
            -*) ;;
            *)
                if [[ -z $command ]]; then
                    command=${words[i]}
                    [[ $command == keyword || $command == schedule ]] || break
                else
                    subcommand=${words[i]}
                    break
                fi
                ;;
        esac
    done

    case $prev in
        --dir)
            _filedir -d
            return
            ;;
        --db)
            _filedir
            return
            ;;
        --from | --to)
            # migrate's databases; export's are days
            [[ $command == migrate ]] && _filedir
            return
            ;;
        --format)
            mapfile -t COMPREPLY < <(compgen -W "table csv json" -- "$cur")
            return
            ;;
        --engines)
            [[ $command == run || $command == query ]] &&
                mapfile -t COMPREPLY < <(compgen -W "baidu google pr sogou alexa" -- "$cur")
            return
            ;;
        --compare)
            mapfile -t COMPREPLY < <(compgen -W "7d 30d" -- "$cur")
            return
            ;;
        --file | --pdf)
            _filedir
            return
            ;;
        --days)
            mapfile -t COMPREPLY < <(compgen -W "mon-fri sat-sun" -- "$cur")
            return
            ;;
        --live | --site | --domain | --keyword | --answer | --rank | --engine | --date | \
            --timeout | --lease | --columns | --alert | --depth | --host | --prefix | --sites | \
            --mail-to | --at)
            return
            ;;
    esac

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "--dir --db --version --help" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        fi
        return
    fi

    local run_options="--engines --save --timeout --format --columns --compare --alert"
    local keyword_options="--engines --host --prefix"
    local options=""
    case $command in
        init) options="" ;;
        migrate) options="--from --to" ;;
        check) options="--live --timeout --format" ;;
        try) options="--rank --site --format --file --answer --keyword --domain --timeout" ;;
        reparse) options="--date --save --format" ;;
        answers) options="--date --format" ;;
        answer) options="--raw" ;;
        sites) options="--compare --columns --format" ;;
        add | remove) options="" ;;
        run) options="$run_options --missing --ranks --shared --lease --mail-to" ;;
        query) options="$run_options" ;;
        rank) options="--engines --depth --save --compare --alert --timeout --format --mail-to" ;;
        history) options="--format" ;;
        rank-history) options="--engine --format" ;;
        export) options="--history --ranks --from --to --compare --columns --bom" ;;
        report) options="--from --to --sites --pdf" ;;
        schedule)
            if [[ -z $subcommand ]]; then
                mapfile -t COMPREPLY < <(compgen -W "$schedule_commands" -- "$cur")
                return
            fi
            [[ $subcommand == set ]] && options="--at --days --ranks --alert --mail-to"
            ;;
        keyword)
            if [[ -z $subcommand ]]; then
                mapfile -t COMPREPLY < <(compgen -W "$keyword_commands" -- "$cur")
                return
            fi
            case $subcommand in
                add | import) options="$keyword_options" ;;
                list) options="--format" ;;
            esac
            ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options --help" -- "$cur")
        return
    fi
    case $command in
        init) _filedir -d ;;
        import | export-sites | export | report) _filedir ;;
        keyword) [[ $subcommand == import ]] && _filedir ;;
    esac
} &&
    complete -F _vesk_cli vesk-cli
