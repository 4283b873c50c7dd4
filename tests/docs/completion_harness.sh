# Sourced by the documentation checks: loads the bash completion for a
# command and gives them `fail` and `complete_words`.
# Expects: name (the command's name), completion (the completion script).
# Sets: failures=0, function (the completion function it registers).
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# shellcheck source=/dev/null
source "$completion"
function=$(complete -p "$name" 2>/dev/null | sed -nE 's/.*-F ([^ ]+) .*/\1/p')
[[ -n $function ]] || { echo "FAIL: $completion does not register a completion for $name"; exit 1; }

# Offered completions for the words after the command name (the last is completed).
complete_words() {
  COMP_WORDS=("$name" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  "$function" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}"
}
