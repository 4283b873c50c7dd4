#!/usr/bin/env bash
# A command's man pages and bash completion against its --help: every option
# the help lists is documented in the page and offered by the completion, and
# the completion completes option values after "--name" and "--name=". A
# command with subcommands is checked the same way for each subcommand,
# against its own page NAME-SUBCOMMAND.1.md beside the command's, which
# must link it.
# Usage: check_command_docs.sh COMMAND_BINARY MAN_PAGE_MARKDOWN COMPLETION_SCRIPT
set -uo pipefail
bin=$1 page=$2 completion=$3
name=$(basename "$bin")
# As installed: a completion may run the command by name.
PATH=$(dirname "$bin"):$PATH
# shellcheck source=tests/docs/completion_harness.sh
source "$(dirname "$0")/completion_harness.sh"
checked=0

# check_help PAGE [SUBCOMMAND]: the options of `bin [SUBCOMMAND] --help`.
check_help() {
  local page=$1 sub=("${@:2}") help options offered page_text option valued spaced first inline
  help=$("$bin" "${sub[@]}" --help)
  options=$(grep -oE -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u)
  [[ -n $options ]] || fail "$name ${sub[*]} --help lists no options"

  offered=$(complete_words "${sub[@]}" --)
  page_text=$(sed 's/\\//g' "$page")  # markdown escapes the dashes of options
  for option in $options; do
    grep -qE -- "(^|[^a-z-])${option}([^a-z0-9-]|$)" <<<"$page_text" ||
      fail "$page does not document $option"
    grep -qxF -- "$option" <<<"$offered" || fail "$completion does not offer $option"
  done

  # After an option that takes a value, the completion offers values, never
  # options: it has read the value name from the help line.
  valued=$(sed -nE 's/^ +(-[a-zA-Z],)?(--[a-z][a-z0-9-]*) <?[A-Z][A-Z0-9_.]*>?( .*)?$/\2/p' <<<"$help")
  for option in $valued; do
    grep -q -- '^--' <<<"$(complete_words "${sub[@]}" "$option" -)" &&
      fail "${sub[*]} $option takes a value, yet options are offered after it"
  done

  # A value completion keeps working in the "--name=value" spelling too: the
  # first option whose value completion offers words is tried both ways.
  for option in $options; do
    spaced=$(complete_words "${sub[@]}" "$option" "")
    [[ -n $spaced && $spaced != "$offered" ]] || continue
    first=$(head -n 1 <<<"$spaced")
    inline=$(complete_words "${sub[@]}" "$option" "=" "${first:0:1}")
    grep -qxF -- "$first" <<<"$inline" || fail "${sub[*]} $option=${first:0:1} does not complete to $first"
    break
  done
  checked=$((checked + $(wc -w <<<"$options")))
}

check_help "$page"

# Every subcommand: its own page, linked from the command's, and its options.
subcommands=$("$bin" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z0-9-]*\).*/\1/p')
for sub in $subcommands; do
  sub_page=$(dirname "$page")/$name-$sub.1.md
  if [[ ! -f $sub_page ]]; then
    fail "$name $sub has no page $sub_page"
    continue
  fi
  grep -qF -- "**$name-$sub**(1)" "$page" || fail "$page does not link $name-$sub(1)"
  grep -qxF -- "$sub" <<<"$(complete_words "")" || fail "$completion does not offer $sub"
  check_help "$sub_page" "$sub"
done

echo "$name: $checked options of $(wc -w <<<"$subcommands") subcommands and the command checked" \
  "against $(basename "$page") and its subcommands' pages and $(basename "$completion"), $failures failures"
((failures == 0))
