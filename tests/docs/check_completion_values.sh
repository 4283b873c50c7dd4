#!/usr/bin/env bash
# The bash completion of option values, for every option of a command and of
# each of its subcommands: after an option that takes a value it offers values,
# never options; exactly the allowed values when the help lists them as
# "a|b|c" (each item of a comma-separated list); directories for DIR, files
# for FILE and PATH, "@file" for a landblock list; nothing for numbers and ids.
# Usage: check_completion_values.sh COMMAND_BINARY COMPLETION_SCRIPT
set -uo pipefail
bin=$1 completion=$2
name=$(basename "$bin")
PATH=$(dirname "$bin"):$PATH
# shellcheck source=tests/docs/completion_harness.sh
source "$(dirname "$0")/completion_harness.sh"
checked=0
sorted() { tr ' |' '\n\n' <<<"$1" | sed '/^$/d' | sort; }

# A scratch directory to complete in: one directory, one file.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/subdir" && touch "$scratch/picture.png"
cd "$scratch" || exit 1

help=$("$bin" --help)
subcommands=$(sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z0-9-]*\).*/\1/p' <<<"$help")
for sub in "" $subcommands; do
  # shellcheck disable=SC2086 # an empty $sub is no word
  help=$("$bin" $sub --help)
  # The help with lists of allowed values joined again where they were broken.
  joined=$(sed -zE 's/\|\n +/|/g' <<<"$help")
  while read -r option value; do
    [[ -n $option ]] || continue
    checked=$((checked + 1))
    where="${name}${sub:+ $sub} $option $value"
    # shellcheck disable=SC2086
    offered=$(complete_words $sub "$option" "")
    grep -q -- '^-' <<<"$offered" && fail "$where: options offered for its value"
    # The allowed values: in the value name, or in the option's help text.
    block=$(awk -v opt="$option" 'found && (/^ *-/ || /^[^ ]/ || /^$/) { exit }
      found { print; next }
      $1 == opt || $1 ~ ("^-[a-zA-Z]," opt "$") { found = 1; print }' <<<"$joined")
    choices=$(grep -oE '[A-Za-z0-9_-]+(\|[A-Za-z0-9_-]+)+' <<<"$block" | head -n 1)
    if [[ -n $choices ]]; then
      [[ $(sorted "$choices") == $(sort <<<"$offered") ]] ||
        fail "$where: offers '$(echo $offered)', not $choices"
      if [[ $block == *comma-separated* ]]; then
        # After "first," the other items are offered, the first one kept
        # and not offered again ("first,first" names nothing new).
        first=${choices%%|*}
        # shellcheck disable=SC2086
        after=$(complete_words $sub "$option" "$first,")
        [[ $(sort <<<"$after") == $(sorted "$choices" | grep -vxF -- "$first" | sed "s/^/$first,/") ]] ||
          fail "$where: after '$first,' offers '$(echo $after)'"
      fi
      continue
    fi
    case ${value//[<>]/} in
      DIR) [[ $offered == subdir ]] || fail "$where: offers '$(echo $offered)', not the directory" ;;
      FILE | PATH) grep -qx picture.png <<<"$offered" || fail "$where: offers no file" ;;
      LB | LB_SPEC)
        # shellcheck disable=SC2086
        grep -qx @picture.png <<<"$(complete_words $sub "$option" @)" ||
          fail "$where: offers no @file"
        [[ -z $offered ]] || fail "$where: offers '$(echo $offered)' for an id"
        ;;
      # Named by the help text only: the completion knows these lists.
      MODE) [[ $(sort <<<"$offered") == $(sorted "ace-compat strict") ]] || fail "$where: offers '$(echo $offered)'" ;;
      PRESET)
        [[ $(sort <<<"$offered") == $(sorted "tiny small medium retail") ]] ||
          fail "$where: offers '$(echo $offered)'"
        ;;
      N | ID | DID | X,Y | ADDR:PORT | LO..HI | SEED | MIB | THROTTLE_MS)
        [[ -z $offered ]] || fail "$where: offers '$(echo $offered)' for a number or id"
        ;;
      *) fail "$where: value name $value is not in the vocabulary and lists no values" ;;
    esac
  done < <(sed -nE 's/^ +(-[a-zA-Z],)?(--[a-z][a-z0-9-]*) (<?[A-Za-z][A-Za-z0-9_.,:|-]*>?)( .*)?$/\2 \3/p' \
    <<<"$help")
done
echo "$name: the values of $checked options completed, $failures failures"
((failures == 0))
