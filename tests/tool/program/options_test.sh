#!/usr/bin/env bash
# Every option zarvns-host accepts is in its --help, its manual page and its bash completion, and
# every option these name is one it accepts. The candidates are every "--name" the tool's sources,
# its --help, the manual page and the completion spell; the program itself says which it takes:
# for any other it answers "unknown option".
#   options_test.sh ZARVNS-HOST TOOL-SOURCE-DIR MANUAL-PAGE COMPLETION
set -euo pipefail
host=$1 src=$2 manual=$3 completion=$4
fail=0
help=$("$host" --help)
# The manual page spells a dash as \- (roff).
manual_text=$(sed 's/\\-/-/g' "$manual")
candidates=$(
  {
    grep -rhoE '"--[a-z][a-z0-9-]*' "$src" | tr -d '"'
    grep -oE -- '--[a-z][a-z0-9-]*' <<<"$help"
    grep -oE -- '--[a-z][a-z0-9-]*' <<<"$manual_text"
    grep -oE -- '--[a-z][a-z0-9-]*' "$completion"
  } | sort -u
)
accepted=()
for option in $candidates; do
  said=$("$host" "$option" </dev/null 2>&1 >/dev/null | head -1 || true)
  case $said in
    *"unknown option '$option'"*) ;;
    *"never given on the command line"*) ;;  # refused on purpose, with the way to do it
    *) accepted+=("$option") ;;
  esac
done
[ ${#accepted[@]} -gt 10 ] || { echo "only ${#accepted[@]} options accepted: ${accepted[*]}" >&2; exit 1; }
for option in "${accepted[@]}"; do
  grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" <<<"$help" || { echo "--help lacks $option" >&2; fail=1; }
  grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" <<<"$manual_text" ||
    { echo "the manual page lacks $option" >&2; fail=1; }
  grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" "$completion" ||
    { echo "the completion lacks $option" >&2; fail=1; }
done
# What the documents name as the program's options, the program takes (commands' own flags such
# as --no-wait are listed under their commands, after "COMMANDS" or in a command's usage).
for option in $(sed -n '/^  --/s/^  \(--[a-z][a-z0-9-]*\).*/\1/p' <<<"$help"); do
  printf '%s\n' "${accepted[@]}" | grep -qx -- "$option" ||
    { echo "--help lists $option, which the program refuses" >&2; fail=1; }
done
[ "$fail" -eq 0 ] || exit 1
echo "options: ${#accepted[@]} accepted, each in --help, the manual page and the completion"
