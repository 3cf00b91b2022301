# bash completion for lumenvale

# _lumenvale_unquoted prints the word being completed as the shell will read
# it: without the quote it opens with, and without the backslashes that
# escape its characters ("My\ Photos", "'My Photos" and "\"My Photos" all
# give My Photos), so that it can be compared with names on disk.
_lumenvale_unquoted() {
  local word=$1 out="" i
  case $word in
    \'*) printf '%s' "${word#\'}"; return ;;
    \"*) word=${word#\"} ;;
  esac
  for ((i = 0; i < ${#word}; i++)); do
    [[ ${word:i:1} == \\ ]] && ((i++))
    out+=${word:i:1}
  done
  printf '%s' "$out"
}

_lumenvale() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local i command=-1 data=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      settings | laptops) ((command < 0)) && command=$i ;;
      --data)
        data=(--data "$(_lumenvale_unquoted "${COMP_WORDS[i + 1]}")")
        [[ ${data[1]} == "~/"* ]] && data[1]=$HOME/${data[1]#"~/"}
        ;;
    esac
  done
  if ((command > 0)) && [[ ${COMP_WORDS[command]} == settings ]]; then
    local action=${COMP_WORDS[command + 1]} key=${COMP_WORDS[command + 2]}
    case $((COMP_CWORD - command)) in
      1) COMPREPLY=($(compgen -W "get set" -- "$cur")) ;;
      2)
        # welcomed is the app's own record: it can be read, not set.
        if [[ $action == set ]]; then
          COMPREPLY=($(compgen -W "allowDelete theme copiesBeforeFree" -- "$cur"))
        else
          COMPREPLY=($(compgen -W "allowDelete theme copiesBeforeFree welcomed" -- "$cur"))
        fi
        ;;
      3)
        if [[ $action == set && $key == allowDelete ]]; then
          COMPREPLY=($(compgen -W "true false" -- "$cur"))
        elif [[ $action == set && $key == theme ]]; then
          COMPREPLY=($(compgen -W "system light dark" -- "$cur"))
        elif [[ $action == set && $key == copiesBeforeFree ]]; then
          COMPREPLY=($(compgen -W "1 2 3 4 5" -- "$cur"))
        fi
        ;;
    esac
    return
  fi
  if ((command > 0)); then
    case $((COMP_CWORD - command)) in
      1) COMPREPLY=($(compgen -W "forget" -- "$cur")) ;;
      2)
        if [[ ${COMP_WORDS[command + 1]} == forget ]]; then
          # The names the device lists (name, day, id between tabs), each
          # quoted as the shell reads it.
          local wanted name rest
          wanted=$(_lumenvale_unquoted "$cur")
          COMPREPLY=()
          while IFS=$'\t' read -r name rest; do
            [[ -n $rest && $name == "$wanted"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
          done < <("${COMP_WORDS[0]}" "${data[@]}" laptops 2>/dev/null)
        fi
        ;;
    esac
    return
  fi
  case $prev in
    --library | --data | --screenshots)
      # Quoted by readline as file names are, so that "My Photos" is one.
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$(_lumenvale_unquoted "$cur")")
      return
      ;;
    --name | --listen) COMPREPLY=(); return ;;
  esac
  COMPREPLY=($(compgen -W "--headless --quiet --verbose --library --data --name --listen --screenshots -h --help --version settings laptops" -- "$cur"))
}
complete -F _lumenvale lumenvale
