# bash completion for scenery-worldgen: options, a directory for --out and
# the size presets.
_scenery_worldgen() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--out=dir" reaches us as "--out" "=" "dir".
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  COMPREPLY=()
  case $prev in
    --out)
      compopt -o filenames
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return
      ;;
    --size)
      mapfile -t COMPREPLY < <(compgen -W 'tiny small medium retail' -- "$cur")
      return
      ;;
    --seed | --rect | --gfx-objs | --setup-models | --scenes | --scene-types | --portal-mib | \
      --cell-mib | --local-mib)
      return
      ;;
  esac
  local options='--out --size --seed --rect --gfx-objs --setup-models --scenes --scene-types
    --portal-mib --cell-mib --local-mib --quiet --help'
  mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
}
complete -F _scenery_worldgen scenery-worldgen
