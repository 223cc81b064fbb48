#!/usr/bin/env bash
# A tree read from a real slapd over several connections (ZARVNS_LDAP_CONNECTIONS) gives the host
# what a read on one connection gives: the same entries with the same IDs and values, the same
# groups' equivalences, in the documented order (each child of the base's subtree whole, in the
# server's order of the children), on as many connections as asked.
#   tree_pages_test.sh HOST SOURCE_DIR WORK_DIR
set -uo pipefail
host=$1 src=$2 work=$3/tree_pages
server="$src/scripts/ldap-server.sh"
export ZARV_TOOLS_DIR=$(dirname "$host")
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
relay= slow=
trap 'kill $relay $slow 2>/dev/null; "$server" stop "$work/srv" >/dev/null 2>&1' EXIT
# Six organizations of uneven sizes below the base, their users written to the file (and so added
# to the server) in turn, one in each, so that the server's own order of the whole subtree mixes
# them; groups in the first name members in all of them.
# More users than one page (1,000 entries): a tree that one page holds is read in one search.
users=1200
awk -v n=$users 'function org(i) { return 1 + (i * i) % 6 }
BEGIN {
  print "dn:\ntreeName: GEN\n"
  for (k = 1; k <= 6; k++)
    printf "dn: o=s%d\nobjectClass: organization\nGUID: 10000000-0000-4000-8000-%012d\n\n", k, k
  print "dn: cn=SRV1,o=s1\nobjectClass: Server\nGUID: 10000000-0000-4000-8000-000000000100\nhostServer: TRUE\n"
  for (k = 1; k <= 6; k++)
    printf "dn: ou=people,o=s%d\nobjectClass: organizationalUnit\nGUID: 10000000-0000-4000-8000-%012d\n\n", k, 200 + k
  for (i = 1; i <= n; i++) {
    printf "dn: cn=u%d,ou=people,o=s%d\nobjectClass: inetOrgPerson\nGUID: 20000000-0000-4000-8000-%012d\n", i, org(i), i
    printf "uidNumber: %d\nDescription: user %d\n\n", 10000 + i, i
  }
  for (g = 1; g <= 3; g++) {
    printf "dn: cn=team%d,o=s1\nobjectClass: groupOfNames\nGUID: 50000000-0000-4000-8000-%012d\n", g, g
    for (i = g; i <= n; i += g) printf "member: cn=u%d,ou=people,o=s%d\n", i, org(i)
    print ""
  }
}' >"$work/tree.ldif"
uri=$("$server" start "$work/srv" "$work/tree.ldif" 2>"$work/start.log" | tail -1) ||
  { cat "$work/start.log" >&2; fail "slapd did not start"; }
# Every connection goes through a relay that counts them.
python3 "$src/tests/tool/ldap/tap_relay.py" "$(sed 's/.*://' "$work/srv/ldap.uri")" \
  "$work/relay.port" "$work/relay.bytes" &
relay=$!
for _ in $(seq 100); do [ -s "$work/relay.port" ] && break; sleep 0.05; done
[ -s "$work/relay.port" ] || fail "the relay did not start"
{
  echo "entries (objectClass=*) *"
  for i in $(seq 1 7 $users); do echo "dn-to-sev cn=u$i,ou=people,o=s$((1 + i * i % 6))"; done
  echo check
} >"$work/cmds"
for n in 1 4 16; do
  : >"$work/relay.bytes.conns"
  ZARVNS_LDAP_CONNECTIONS=$n "$host" --ldap "ldap://127.0.0.1:$(cat "$work/relay.port")" \
    --base dc=zarvns --bind-dn cn=admin,dc=zarvns --password-file "$work/srv/admin.password" \
    --allow-cleartext-bind <"$work/cmds" >"$work/out.$n" 2>"$work/err.$n" ||
    { cat "$work/err.$n" >&2; fail "the load on $n connections failed"; }
  # The base and its six children: seven searches, on as many connections as asked, at most seven.
  want=$((n < 7 ? n : 7))
  conns=$(wc -l <"$work/relay.bytes.conns")
  [ "$conns" -eq "$want" ] || fail "asked for $n connections: $conns made, not $want"
done
grep -q '^count: 1217$' "$work/out.1" || fail "the load on one connection is not the whole tree"
# Each organization's entries stand together, in the order the server lists the organizations,
# though the server's own order of the subtree mixes them.
order=$(sed -n 's/^    dn: .*\.O=\(s[0-9]\)\.GEN\.$/\1/p' "$work/out.1" | uniq | tr '\n' ' ')
[ "$order" = "s1 s2 s3 s4 s5 s6 " ] || fail "the organizations' entries are not each together: $order"
ldapsearch -LLL -o ldif_wrap=no -H "$uri" -Y EXTERNAL -Q -b dc=zarvns -s sub 1.1 |
  sed -n 's/^dn: cn=u[0-9]*,ou=people,o=\(s[0-9]\),dc=zarvns$/\1/p' | head -3 | tr '\n' ' ' \
  >"$work/server-order"
[ "$(cat "$work/server-order")" = "s2 s5 s4 " ] ||
  fail "the server's own order does not mix the organizations: $(cat "$work/server-order")"
# u1 is in team1 (every user; team2 every second, team3 every third): its vector names it.
first=$(grep -m1 -A8 '^reply_length' "$work/out.1")
grep -q '50000000-0000-4000-8000-000000000001' <<<"$first" ||
  fail "a member's vector does not name its group: $first"
for n in 4 16; do
  if ! cmp -s "$work/out.1" "$work/out.$n"; then
    diff "$work/out.1" "$work/out.$n" | head -20 >&2
    fail "the load on $n connections differs from the load on one"
  fi
done
# --tree-deadline holds across the whole read, not each search: with every search's end held a
# second by a relay, no search takes 3 s, but the listing, the first page and the seven
# searches after them do.
python3 "$src/tests/tool/ldap/tap_relay.py" "$(sed 's/.*://' "$work/srv/ldap.uri")" \
  "$work/slow.port" "$work/slow.bytes" 0x65 1 &
slow=$!
for _ in $(seq 100); do [ -s "$work/slow.port" ] && break; sleep 0.05; done
ZARVNS_LDAP_CONNECTIONS=4 "$host" --ldap "ldap://127.0.0.1:$(cat "$work/slow.port")" \
  --base dc=zarvns --bind-dn cn=admin,dc=zarvns --password-file "$work/srv/admin.password" \
  --allow-cleartext-bind --tree-deadline 3 check >"$work/out.slow" 2>"$work/err.slow"
rc=$?
[ $rc -eq 2 ] || { cat "$work/err.slow" >&2; fail "a read longer than --tree-deadline ended with $rc, not 2"; }
grep -qF "no end of the search within its deadline of 3 s" "$work/err.slow" ||
  { cat "$work/err.slow" >&2; fail "the refusal does not name the deadline"; }
echo "loads on 1, 4 and 16 connections agree: $(wc -l <"$work/out.1") lines"
