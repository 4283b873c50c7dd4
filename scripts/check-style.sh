#!/usr/bin/env bash
# The tree's format and static analysis, as CI runs them:
#   - clang-format-16 over every tracked C and C++ source: any difference fails;
#   - clang-tidy-16 (.clang-tidy: bug-finding bugprone, performance and a few
#     modernize checks) over the C++ sources changed since BASE, with the
#     compile commands of BUILD_DIR.
# BASE is STYLE_BASE, else the first parent of HEAD; when the history holds
# neither (a shallow clone), every source of src/ and tools/ is checked.
# Usage: scripts/check-style.sh [BUILD_DIR]    (default: build/ci)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
format=${CLANG_FORMAT:-clang-format-16}
tidy=${CLANG_TIDY:-clang-tidy-16}

mapfile -t sources < <(git ls-files '*.cc' '*.h' '*.c')
if ! "$format" --dry-run -Werror "${sources[@]}"; then
  echo "check-style: ${format} would change the files above: run" \
    "\`${format} -i \$(git ls-files '*.cc' '*.h' '*.c')\`" >&2
  exit 1
fi
echo "check-style: ${#sources[@]} sources formatted as .clang-format says"

base=${STYLE_BASE:-HEAD~1}
if git rev-parse --verify -q "$base^{commit}" >/dev/null; then
  mapfile -t changed < <(git diff --name-only --diff-filter=d "$base" -- 'src/*.cc' 'tools/*.cc')
  what="changed since $(git rev-parse --short "$base")"
else
  mapfile -t changed < <(git ls-files 'src/*.cc' 'tools/*.cc')
  what="of src/ and tools/ (no base commit)"
fi
# Only what the build compiles has compile commands (the Python module is built apart).
checked=()
for file in "${changed[@]}"; do
  grep -q "\"file\": \"$PWD/$file\"" "$build/compile_commands.json" && checked+=("$file")
done
if ((${#checked[@]} == 0)); then
  echo "check-style: no C++ source ${what} to analyse"
  exit 0
fi
# clang 16 names C++23 c++2b, and libstdc++ 12 offers <expected> only to a
# compiler announcing the concepts it implements (as the fuzz build does);
# the compiler's own warnings are reported by the checks, where NOLINT can
# answer them, not as the build's -Werror errors.
printf '%s\n' "${checked[@]}" | xargs -P "$(nproc)" -n 4 "$tidy" -p "$build" --quiet \
  --extra-arg=-std=c++2b --extra-arg=-Wno-error --extra-arg=-U__cpp_concepts \
  --extra-arg=-D__cpp_concepts=202002L
echo "check-style: ${#checked[@]} C++ sources ${what} pass ${tidy}"
