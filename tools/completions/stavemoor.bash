# bash completion for stavemoor: subcommand names and each subcommand's
# options, read from the command's own --help so that a new subcommand needs
# no change here; file names for option values.
_stavemoor() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--out=dir" reaches us as "--out" "=" "dir".
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  local command=${COMP_WORDS[0]} subcommand= i
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} != -* && ${COMP_WORDS[i]} != = ]]; then
      subcommand=${COMP_WORDS[i]}
      break
    fi
  done
  COMPREPLY=()
  if [[ -z $subcommand && $cur != -* ]]; then
    # The names listed under "Subcommands:" in the help.
    local names
    names=$("$command" --help 2>/dev/null |
      sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z0-9-]*\).*/\1/p')
    mapfile -t COMPREPLY < <(compgen -W "$names" -- "$cur")
    return
  fi
  if [[ $cur == -* ]]; then
    local options
    options=$("$command" ${subcommand:+"$subcommand"} --help 2>/dev/null |
      grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  if [[ $prev == --* ]]; then
    compopt -o filenames
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -F _stavemoor stavemoor
