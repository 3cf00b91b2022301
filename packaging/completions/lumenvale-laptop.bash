# bash completion for lumenvale-laptop

_lumenvale_laptop() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local global="-q --quiet -v --verbose -h --help --version"
  local command="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      find | pair | devices | forget | watch | pull | safe | free | check) command=${COMP_WORDS[i]}; break ;;
    esac
  done
  # One reply a line, so that a folder named with spaces stays one word.
  case $prev in
    --parallel) mapfile -t COMPREPLY < <(compgen -W "1 2 4 8 16" -- "$cur"); return ;;
    --older-than) mapfile -t COMPREPLY < <(compgen -W "7d 30d 90d 1y" -- "$cur"); return ;;
    --code | --keep-recent | --device | --every) COMPREPLY=(); return ;;
  esac
  if [[ -z $command ]]; then
    mapfile -t COMPREPLY < <(compgen -W "find pair devices forget watch pull safe free check $global" -- "$cur")
    return
  fi
  local options=""
  case $command in
    find | devices) options="--json" ;;
    pair) options="--code" ;;
    watch) options="--device --every --once --wait --json" ;;
    pull) options="--device --parallel --dry-run --no-report --force --new --wait --json" ;;
    safe) options="--device --wait --json" ;;
    free) options="--device --dry-run --older-than --keep-recent --wait --json" ;;
    check) options="--wait --json" ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options $global" -- "$cur")
  elif [[ $command == watch || $command == pull || $command == safe || $command == free || $command == check ]]; then
    # DEST: a folder, quoted as the shell needs it.
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
  fi
}
complete -F _lumenvale_laptop lumenvale-laptop
