#!/usr/bin/env bash
# A command's man page and bash completion against its --help: every option
# the help lists is documented in the page and offered by the completion, and
# the completion completes option values after "--name" and "--name=".
# With SUBCOMMAND, the same for that subcommand's --help and its own page.
# Usage: check_command_docs.sh COMMAND_BINARY MAN_PAGE_MARKDOWN COMPLETION_SCRIPT [SUBCOMMAND]
set -uo pipefail
bin=$1 page=$2 completion=$3 sub=${4:-}
name=$(basename "$bin")
subwords=()
[[ -n $sub ]] && subwords=("$sub")
# As installed: a completion may run the command by name.
PATH=$(dirname "$bin"):$PATH
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

options=$("$bin" "${subwords[@]}" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
[[ -n $options ]] || fail "$name --help lists no options"

# Offered completions for the words after the command name (the last is completed).
complete_words() {
  COMP_WORDS=("$name" "${subwords[@]}" "$@")
  COMP_CWORD=$((${#subwords[@]} + $#))
  COMPREPLY=()
  "$function" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}"
}
# shellcheck source=/dev/null
source "$completion"
function=$(complete -p "$name" 2>/dev/null | sed -nE 's/.*-F ([^ ]+) .*/\1/p')
[[ -n $function ]] || fail "$completion does not register a completion for $name"

offered=$(complete_words --)
page_text=$(sed 's/\\//g' "$page")  # markdown escapes the dashes of options
for option in $options; do
  grep -qE -- "(^|[^a-z-])${option}([^a-z0-9-]|$)" <<<"$page_text" ||
    fail "$page does not document $option"
  grep -qxF -- "$option" <<<"$offered" || fail "$completion does not offer $option"
done

# After an option that takes a value, the completion offers values, never
# options: it has read the value name from the help line.
valued=$("$bin" "${subwords[@]}" --help | sed -nE 's/^ +(-[a-zA-Z],)?(--[a-z][a-z0-9-]*) <?[A-Z][A-Z0-9_.]*>?( .*)?$/\2/p')
for option in $valued; do
  grep -q -- '^--' <<<"$(complete_words "$option" -)" && fail "$option takes a value, yet options are offered after it"
done

# A value completion keeps working in the "--name=value" spelling too: the
# first option whose value completion offers words is tried both ways.
for option in $options; do
  spaced=$(complete_words "$option" "")
  [[ -n $spaced && $spaced != "$offered" ]] || continue
  first=$(head -n 1 <<<"$spaced")
  inline=$(complete_words "$option" "=" "${first:0:1}")
  grep -qxF -- "$first" <<<"$inline" || fail "$option=${first:0:1} does not complete to $first"
  break
done

checked=$(wc -w <<<"$options")
echo "$name${sub:+ $sub}: $checked options ($(wc -w <<<"$valued") with values) checked against" \
  "$(basename "$page") and $(basename "$completion"), $failures failures"
((failures == 0))
