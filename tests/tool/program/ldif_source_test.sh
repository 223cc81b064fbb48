#!/usr/bin/env bash
# A directory file loaded on several threads (ZARVNS_LOAD_THREADS) gives the host what a load on
# one gives: the same entries with the same IDs and values, the same groups' equivalences.
#   ldif_source_test.sh ZARVNS-HOST MAKE-TREE
set -euo pipefail
host=$1 make_tree=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Enough users for every thread to have a share, with groups that name members by DN.
"$make_tree" 3000 >"$work/tree.ldif"
for g in 1 2 3; do
  printf 'dn: cn=team%d,o=gen\nobjectClass: groupOfNames\nGUID: 50000000-0000-4000-8000-%012d\n' "$g" "$g"
  for u in $(seq "$g" "$g" 3000); do printf 'member: cn=u%d,ou=people,o=gen\n' "$u"; done
  echo
done >>"$work/tree.ldif"
commands() {
  echo "entries (objectClass=*) *"
  for u in $(seq 3000); do echo "dn-to-sev cn=u$u,ou=people,o=gen"; done
  echo check
}
commands >"$work/cmds"
for threads in 1 3 8; do
  ZARVNS_LOAD_THREADS=$threads "$host" --directory "$work/tree.ldif" <"$work/cmds" >"$work/out.$threads"
done
grep -q '^count: 3009$' "$work/out.1" || { echo "the serial load is not the whole tree" >&2; exit 1; }
# u1 is in team1 (every user; team2 every second, team3 every third): its vector names it.
first=$(grep -m1 -A8 '^reply_length' "$work/out.1")
grep -q '50000000-0000-4000-8000-000000000001' <<<"$first" ||
  { echo "a member's vector does not name its group: $first" >&2; exit 1; }
for threads in 3 8; do
  if ! cmp -s "$work/out.1" "$work/out.$threads"; then
    echo "a load on $threads threads differs from the load on one:" >&2
    diff "$work/out.1" "$work/out.$threads" | head -20 >&2
    exit 1
  fi
done
echo "loads on 1, 3 and 8 threads agree: $(wc -l <"$work/out.1") lines"
