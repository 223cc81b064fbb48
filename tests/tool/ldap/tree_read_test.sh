#!/usr/bin/env bash
# A tree read from a real slapd with its records read apart on the load's threads
# (ZARVNS_LOAD_THREADS) gives the host what a read on the reader's thread alone gives: the same
# entries, IDs, values and equivalences, and for an entry the host refuses the same message.
#   tree_read_test.sh HOST SOURCE_DIR WORK_DIR
set -uo pipefail
host=$1 src=$2 work=$3/tree_read
server="$src/scripts/ldap-server.sh"
export ZARV_TOOLS_DIR=$(dirname "$host")
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
trap '"$server" stop "$work/srv" >/dev/null 2>&1' EXIT
# Pages enough that most are read apart: the first, which holds the base, is read whole.
"$src/tests/tool/ldap/make_tree.sh" 3000 >"$work/tree.ldif"
uri=$("$server" start "$work/srv" "$work/tree.ldif" 2>"$work/start.log" | tail -1) ||
  { cat "$work/start.log" >&2; fail "slapd did not start"; }
{
  echo "entries (objectClass=*) *"
  for u in $(seq 1 37 3000); do echo "dn-to-sev cn=u$u,ou=people,o=gen"; done
  echo check
} >"$work/cmds"
load() {  # NAME THREADS [COMMAND...]: the outputs in NAME.out and NAME.err, the status in NAME.rc
  local name=$1 threads=$2
  shift 2
  ZARVNS_LOAD_THREADS=$threads "$host" --ldap "$uri" --base dc=zarvns "$@" >"$work/$name.out" \
    2>"$work/$name.err" <"$work/cmds"
  echo $? >"$work/$name.rc"
}
load one 1
load many 8
[ "$(cat "$work/one.rc")" = 0 ] || { cat "$work/one.err" >&2; fail "the load on one thread failed"; }
grep -q '^count: 3006$' "$work/one.out" || fail "the load on one thread is not the whole tree"
# u1 stands for the admins group (hostSecurityEquals): its vector names it.
grep -m1 -A8 '^reply_length' "$work/one.out" | grep -q '30000000-0000-4000-8000-000000000001' ||
  fail "a user's vector does not name the group it stands for"
cmp -s "$work/one.out" "$work/many.out" ||
  { diff "$work/one.out" "$work/many.out" | head -20 >&2; fail "the loads on 1 and 8 threads differ"; }
# An entry near the end (read apart) with another's GUID: the same refusal either way.
guid=$(printf '\x20\x00\x00\x00\x00\x00\x40\x00\x80\x00\x00\x00\x00\x00\x20\x00' | base64)
ldapadd $("$server" admin-args "$work/srv") >/dev/null <<LDIF || fail "ldapadd"
dn: cn=twin,ou=people,o=gen,dc=zarvns
objectClass: inetOrgPerson
objectClass: zarvObject
cn: twin
sn: twin
zarvGUID:: $guid
LDIF
load bad-one 1 check
load bad-many 8 check
[ "$(cat "$work/bad-one.rc")" = 2 ] || { cat "$work/bad-one.err" >&2; fail "the twin was not refused"; }
grep -q "cn=twin" "$work/bad-one.err" || { cat "$work/bad-one.err" >&2; fail "the refusal does not name the twin"; }
[ "$(cat "$work/bad-many.rc")" = 2 ] || fail "the twin was not refused on 8 threads"
cmp -s "$work/bad-one.err" "$work/bad-many.err" ||
  { diff "$work/bad-one.err" "$work/bad-many.err" >&2; fail "the refusals on 1 and 8 threads differ"; }
echo "loads on 1 and 8 threads agree: $(wc -l <"$work/one.out") lines; the refusal: $(head -c 200 "$work/bad-one.err")"
