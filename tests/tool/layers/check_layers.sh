#!/usr/bin/env bash
# Checks zarvns-host's wings: every include of a wing's header names the wing ("ldap/connection.h"),
# and no file includes a header of a wing above its own. The wings, highest first, are listed below;
# a header of the library (src/) or the simulated host (simhost/) may be included from any wing.
# Prints every include that breaks the order and exits 1 when there is one.
set -euo pipefail
root=${1:?usage: check_layers.sh TOOL_SOURCE_DIR}
wings=(program commands sync ldap ldif directory plugin base)

rank() {
  local i
  for i in "${!wings[@]}"; do
    if [ "${wings[$i]}" = "$1" ]; then
      echo $(( ${#wings[@]} - i ))
      return
    fi
  done
  echo 0
}

bad=0
cd "$root"
for wing in "${wings[@]}"; do
  [ -d "$wing" ] || { echo "missing wing folder $root/$wing" >&2; bad=1; continue; }
done
# Every source file lives in a wing.
while IFS= read -r file; do
  echo "$file: outside the wings" >&2
  bad=1
done < <(find . -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \) | sed 's|^\./||')

for wing in "${wings[@]}"; do
  own=$(rank "$wing")
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    target=$(sed -E 's/^[^"]*"([^"]+)".*/\1/' <<<"${rest#*:}")
    top=${target%%/*}
    if [ "$top" = "$target" ]; then
      # A bare name: a header beside it, which must name its wing.
      if [ -e "$(dirname "$file")/$target" ]; then
        echo "$file:$line: includes \"$target\" without its wing" >&2
        bad=1
      fi
      continue
    fi
    r=$(rank "$top")
    [ "$r" -eq 0 ] && continue  # the library's or the simulated host's
    if [ "$r" -gt "$own" ]; then
      echo "$file:$line: the $wing wing includes \"$target\" of the higher $top wing" >&2
      bad=1
    fi
  done < <(grep -rn --include='*.h' --include='*.cpp' '^#include "' "$wing" || true)
done
if [ "$bad" -ne 0 ]; then
  echo "wings, highest first: ${wings[*]}" >&2
  exit 1
fi
echo "every include of zarvns-host follows its wings (${wings[*]})"
