# bash completion for harness: its flags, the values of -screen and -theme,
# and folders for -folder. Stands alone: bash-completion, when installed,
# loads it from share/bash-completion/completions/harness.

_harness() {
  local -a flags=(-screen -folder -project -issue -agent -theme -ascii -icons -dump -quiet -version
    -h -help)
  local screens='board tree work log reply new agents project repair'
  local cur=${COMP_WORDS[COMP_CWORD]} flag='' prefix=''
  local before=''
  ((COMP_CWORD > 0)) && before=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  # A flag's value: "-screen x", or "-screen=x", which bash splits into
  # "-screen" "=" "x" while "=" is one of COMP_WORDBREAKS, and leaves whole
  # when it is not.
  if [[ $cur == -*=* ]]; then
    flag=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=}
  elif [[ $cur == = ]]; then
    flag=$before cur=''
  elif [[ $before == = ]] && ((COMP_CWORD > 1)); then
    flag=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $before == -* ]]; then
    flag=$before
  fi

  local values
  case ${flag#-} in
    -screen | screen) values=$screens ;;
    -theme | theme) values='dark light' ;;
    -folder | folder)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
      return
      ;;
    -project | project | -issue | issue | -agent | agent) return ;;
    *)
      if [[ $cur == -* ]]; then
        # "--" offers the flags with two dashes.
        [[ $cur == --* ]] && flags=("${flags[@]/#/-}")
        mapfile -t COMPREPLY < <(compgen -W "${flags[*]}" -- "$cur")
      fi
      return
      ;;
  esac
  mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "$values" -- "$cur")
}

complete -F _harness harness
