#!/usr/bin/env bash
# An interactive session on a terminal (a pseudo-terminal made by script(1)):
# the prompt, readline's history (the up arrow brings the last line back), quit.
#   interactive.sh ZARVNS-HOST DIRECTORY.ldif
set -euo pipefail
host=$1
directory=$2
out=$(printf 'local-tree\n\033[A\nquit\nlocal-tree\n' |
  timeout 20 script -qec "$host --directory $directory" /dev/null)
fail() { echo "interactive: $*" >&2; echo "$out" >&2; exit 1; }
[[ $out == *"zarvns> "* ]] || fail "no prompt"
n=$(grep -c "tree: EXAMPLE" <<<"$out" || true)
# Once typed, once from the history; nothing after quit.
[ "$n" -eq 2 ] || fail "local-tree ran $n times, not 2"
