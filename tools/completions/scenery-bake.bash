# bash completion for scenery-bake: options, directories for --dat-dir and
# --out, the modes, and file names after "@" in --landblocks.
_scenery_bake() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--out=dir" reaches us as "--out" "=" "dir".
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  COMPREPLY=()
  case $prev in
    --dat-dir | --out)
      compopt -o filenames
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return
      ;;
    --mode)
      mapfile -t COMPREPLY < <(compgen -W 'ace-compat strict' -- "$cur")
      return
      ;;
    --landblocks)
      if [[ $cur == @* ]]; then
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -f -- "${cur#@}")
        COMPREPLY=("${COMPREPLY[@]/#/@}")
      fi
      return
      ;;
    --region-did | --throttle-ms)
      return
      ;;
  esac
  local options='--dat-dir --landblocks --region-did --out --throttle-ms --verbose --mode
    --help --version'
  mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
}
complete -F _scenery_bake scenery-bake
