#!/usr/bin/env bash
# zarvns-host against a real slapd that the test starts on loopback (scripts/ldap-server.sh).
#   ldap_test.sh CASE HOST SOURCE_DIR WORK_DIR
# CASE: equivalence, equivalence-10k, writes, refusals, bad-input, server-gone, server-hung,
#   server-hung-write, server-slow-write, tls,
#   tls-relay, modify-times.
set -uo pipefail
case_name=$1 host=$2 src=$3 work=$4
server="$src/scripts/ldap-server.sh"
export ZARV_TOOLS_DIR=$(dirname "$host")
dir="$work/$case_name"
rm -rf "$dir"
mkdir -p "$dir"
# Each start has a server of its own (srv1, srv2, ...; srv the latest), all stopped
# together at the end: a slapd takes a second or two to stop.
servers=0
stop_all() {
  for d in "$dir"/srv[0-9]*; do [ -d "$d" ] && "$server" stop "$d" >/dev/null 2>&1 & done
  wait
}
trap stop_all EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
start() {
  servers=$((servers + 1))
  ln -sfn "srv$servers" "$dir/srv"
  uri=$("$server" start "$dir/srv$servers" "${1:-$src/examples/tree.ldif}" 2>"$dir/start.log" |
    tail -1) || { cat "$dir/start.log" >&2; fail "slapd did not start"; }
}
mask() { sed -E 's/0x[0-9a-f]{6,16}/0xADDRESS/g'; }
admin() { ldapsearch -LLL -o ldif_wrap=no $("$server" admin-args "$dir/srv") -b dc=zarvns "$@"; }

# The same script on the LDIF and on a server seeded with it: the same transcript, but for
# what only a server gives, made of the LDIF's transcript by the sed script SERVER_ONLY.
same_answers() {  # LDIF SCRIPT [SERVER_ONLY]
  for form in "" --json; do
    start "$1"
    "$host" $form --stable --directory "$1" <"$2" | mask | sed -E "${3:-}" >"$dir/from-ldif" || true
    "$host" $form --stable --ldap "$uri" --base dc=zarvns <"$2" | mask >"$dir/from-ldap" || true
    diff "$dir/from-ldif" "$dir/from-ldap" >&2 || fail "$2 ${form:-text}: LDIF and LDAP differ"
    [ -s "$dir/from-ldap" ] || fail "no output"
  done
}

# A script against a server that is stopped (SIGSTOP) after its first read: the lines SCRIPT
# writes come after the stop. The host's status in $rc, the script's time in $took.
run_hung() {  # SCRIPT
  start
  pid=$(cat "$dir/srv/slapd.pid")
  trap 'kill -CONT $pid 2>/dev/null; stop_all' EXIT
  {
    echo "conf-get VOL1 quota"
    sleep 0.5
    kill -STOP "$pid"
    "$1"
  } | { started=$(date +%s.%N)
        timeout 120 "$host" --ldap "$uri" --base dc=zarvns >"$dir/out" 2>"$dir/err"
        echo "$? $(echo "$(date +%s.%N) - $started" | bc)" >"$dir/took"; }
  kill -CONT "$pid"
  read -r rc took <"$dir/took"
  [ "$rc" -le 1 ] || { cat "$dir/err" >&2; fail "zarvns-host did not end cleanly ($rc)"; }
}

# A CA and a server certificate for 127.0.0.1, made in the case's folder; another CA that the
# server does not use.
make_certs() {
  cd "$dir"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=zarvns-test-ca -keyout ca.key \
    -out ca.pem >/dev/null 2>&1 || fail "openssl CA"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=other-ca -keyout other.key \
    -out other.pem >/dev/null 2>&1 || fail "openssl other CA"
  openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr \
    >/dev/null 2>&1 || fail "openssl request"
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' >san.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile san.ext -out server.pem >/dev/null 2>&1 || fail "openssl certificate"
  cd - >/dev/null
}

case $case_name in
  equivalence)
    # The volume object the tour creates has the UUID the server gives it as its GUID: check
    # reaches it by its GUID, where the file gives it none.
    created='s/^(entries_checked: |.*"entries_checked":)10\b/\111/; s/^(without_guid: |.*"without_guid":)2\b/\11/'
    same_answers "$src/examples/tree.ldif" "$src/examples/tour.cmds" "$created"
    echo check >"$dir/check.cmds"
    same_answers "$src/examples/tree.ldif" "$dir/check.cmds"
    # slapcat's export of the server loads with --directory and answers the same.
    start
    slapcat -F "$dir/srv/slapd.d" -b dc=zarvns -o ldif_wrap=no >"$dir/slapcat.ldif"
    admin >"$dir/ldapsearch.ldif"
    "$host" --stable --directory "$dir/slapcat.ldif" <"$src/examples/tour.cmds" | mask | sed -E "$created" >"$dir/a"
    "$host" --stable --ldap "$uri" --base dc=zarvns <"$src/examples/tour.cmds" | mask >"$dir/b"
    diff "$dir/a" "$dir/b" >&2 || fail "slapcat export and LDAP differ"
    # And so does ldapsearch's (taken before the tour changed the server).
    "$host" --stable --directory "$dir/ldapsearch.ldif" <"$src/examples/tour.cmds" | mask | sed -E "$created" >"$dir/c"
    diff "$dir/c" "$dir/b" >&2 || fail "ldapsearch -LLL export and LDAP differ"
    # Entries as other tools write them: several classes, attributes the host does not know.
    ldapadd $("$server" admin-args "$dir/srv") >/dev/null <<'LDIF' || fail "ldapadd"
dn: cn=eve,ou=staff,o=example,dc=zarvns
objectClass: top
objectClass: inetOrgPerson
objectClass: posixAccount
objectClass: zarvObject
cn: eve
cn: Eve Example
sn: Example
mail: eve@example.org
uid: eve
uidNumber: 1005
gidNumber: 100
homeDirectory: /home/eve
zarvGUID:: IAAAAAAAQACAAAAAAAAQBQ==

dn: cn=ops,ou=staff,o=example,dc=zarvns
objectClass: groupOfNames
member: cn=eve,ou=staff,o=example,dc=zarvns
cn: ops
LDIF
    printf '%s\n' entries "show cn=eve,ou=staff,o=example" "show cn=ops,ou=staff,o=example" \
      "guid-to-uid 20000000-0000-4000-8000-000000001005" check >"$dir/real.cmds"
    slapcat -F "$dir/srv/slapd.d" -b dc=zarvns >"$dir/real.ldif"
    "$host" --json --directory "$dir/real.ldif" <"$dir/real.cmds" >"$dir/real-ldif" || true
    "$host" --json --ldap "$uri" --base dc=zarvns <"$dir/real.cmds" >"$dir/real-ldap" || true
    diff "$dir/real-ldif" "$dir/real-ldap" >&2 || fail "entries of other tools: LDIF and LDAP differ"
    grep -q '"class":"inetOrgPerson".*"mail"' "$dir/real-ldap" || fail "eve is not an inetOrgPerson with her mail"
    grep -q '"args":\["cn=ops,ou=staff,o=example"\],"reply":{[^}]*"class":"groupOfNames"' "$dir/real-ldap" ||
      fail "ops is not a groupOfNames"
    grep -q '"uid":1005' "$dir/real-ldap" || fail "eve's UID"
    grep -q 'entryUUID' "$dir/real-ldap" && fail "operational attributes kept"
    # The classes the server holds stay on the entry beside the host class.
    grep -q '{"name":"objectClass","schema_id":[0-9]*,"values":\["groupOfNames"\]}' "$dir/real-ldap" ||
      fail "ops does not keep its objectClass"
    true
    ;;
  equivalence-10k)
    # 10,000 users: the whole tree as the host holds it and look-ups across it;
    # check (which costs more than linear time today) on 1,000 of them.
    "$src/tests/tool/ldap/make_tree.sh" 10000 >"$dir/tree.ldif"
    {
      echo entries
      echo local-tree
      for i in 1 2 10 4999 10000; do
        echo "guid-to-uid 20000000-0000-4000-8000-$(printf %012d $i)"
        echo "dn-to-guid cn=u$i,ou=people,o=gen"
        echo "dn-to-sev cn=u$i,ou=people,o=gen"
      done
      echo "uid-to-guid 14999"
      echo "mgt-level 10000000-0000-4000-8000-000000000002 20000000-0000-4000-8000-000000000101"
      echo "show cn=u77,ou=people,o=gen"
    } >"$dir/gen.cmds"
    echo check >>"$dir/gen.cmds"  # every one of the 10,000 entries
    same_answers "$dir/tree.ldif" "$dir/gen.cmds"
    grep -q '"entries_checked":10005,.*"agree":true' "$dir/from-ldap" || fail "check of the whole tree"
    ;;
  writes)
    start
    admin "(cn=SRV1_VOL2)" entryUUID >"$dir/vol2-before"
    grep -q "^entryUUID: " "$dir/vol2-before" || fail "no entryUUID on the server"
    "$host" --ldap "$uri" --base dc=zarvns >"$dir/out" 2>&1 <<'CMDS' || true
conf-set VOL1 quota on
conf-set VOL1 owner ada
conf-delete VOL1 owner
volume-verify VOL1 /srv/zarv/moved
volume-delete VOL2
volume-create VOL2 /srv/zarv/vol2
volume-create VOL3 /srv/zarv/vol3
stream-timestamp cn=ada,ou=staff,o=example Description
set-uid cn=dale,ou=staff,o=example 1004
CMDS
    grep -q "status: -\|^error" "$dir/out" && { cat "$dir/out" >&2; fail "a command failed"; }
    admin "(cn=SRV1_VOL1)" zarvVolumeConfValues linuxZarvMountPoint >"$dir/vol1"
    grep -qx "zarvVolumeConfValues: quota=on" "$dir/vol1" || fail "conf-set not on the server"
    grep -q "owner" "$dir/vol1" && fail "conf-delete not on the server"
    grep -qx "linuxZarvMountPoint: Unknown/srv/zarv/moved" "$dir/vol1" ||
      { cat "$dir/vol1" >&2; fail "volume-verify's mount point not on the server"; }
    # VOL2's object was removed and made again: the server's is the new one,
    # with the volume table's row (the table still holds VOL2) on it again.
    admin "(cn=SRV1_VOL2)" '*' entryUUID >"$dir/vol2"
    grep "^entryUUID:" "$dir/vol2-before" | grep -qxFf - "$dir/vol2" &&
      fail "volume-delete not on the server"
    grep -qx "linuxZarvMountPoint: Unknown/srv/zarv/vol2" "$dir/vol2" || fail "VOL2 not made again"
    grep -qx "hostVolume: VOL2" "$dir/vol2" && grep -qx "hostMountPath: /srv/zarv/vol2" "$dir/vol2" ||
      { cat "$dir/vol2" >&2; fail "the object made again lost its row of the volume table"; }
    admin "(cn=SRV1_VOL3)" >"$dir/vol3"
    grep -qx "zarvHostResourceName: VOL3" "$dir/vol3" || fail "volume-create not on the server"
    grep -qx "linuxZarvMountPoint: Unknown/srv/zarv/vol3" "$dir/vol3" || fail "no mount point"
    grep -qx "objectClass: zarvVolume" "$dir/vol3" || fail "volume class"
    grep -q "^hostVolume" "$dir/vol3" && fail "VOL3 is not in the volume table"
    admin "(cn=dale)" uidNumber | grep -qx "uidNumber: 1004" || fail "set-uid not on the server"
    admin "(cn=ada)" zarvModifyTime | grep -q "^zarvModifyTime: [0-9]*\.[0-9]*\.[0-9]*$" ||
      fail "the timestamp update is not on the server"
    # The server's export, read as a file, answers as the server does (VOL1's
    # object now disagrees with the volume table, in both).
    slapcat -F "$dir/srv/slapd.d" -b dc=zarvns >"$dir/slapcat.ldif"
    "$host" --directory "$dir/slapcat.ldif" check >"$dir/check-ldif"
    "$host" --ldap "$uri" --base dc=zarvns check >"$dir/check-ldap"
    grep -q "not Unknown/srv/zarv/vol1" "$dir/check-ldap" || fail "check does not see the move"
    diff "$dir/check-ldif" "$dir/check-ldap" >&2 || fail "export and server differ after the writes"
    ;;
  refusals)
    start
    admin >"$dir/before"
    read -r -a reader <<<"$("$server" reader-args "$dir/srv")"
    ro=(--ldap "${reader[1]}" --base dc=zarvns --bind-dn "${reader[4]}" --password-file "${reader[6]}"
      --allow-cleartext-bind)
    "$host" --verbose "${ro[@]}" >"$dir/out" 2>&1 <<'CMDS'
conf-set VOL1 quota on
conf-get VOL1 quota
volume-delete VOL2
volume-create VOL3 /srv/zarv/vol3
set-uid cn=dale,ou=staff,o=example 1004
show cn=dale,ou=staff,o=example
stream-timestamp cn=ada,ou=staff,o=example Description
check
CMDS
    [ "$(grep -c 'Insufficient access' "$dir/out")" -ge 4 ] ||
      { cat "$dir/out" >&2; fail "the server's refusals are not in the log"; }
    # The settings call answers -1 for any failure; the host's -672 is in its log.
    grep -A1 "^> conf-set" "$dir/out" | grep -qx "status: -1" || fail "conf-set status"
    grep -A1 "^> volume-delete" "$dir/out" | grep -q "status: -672" || fail "volume-delete status"
    grep -A2 "^> conf-get" "$dir/out" | grep -qx "value: off" || fail "the model changed"
    grep -A8 "^> show" "$dir/out" | grep -q "uid: 1004" && fail "set-uid changed the model"
    # The server refuses the timestamp update's commit: the update failed.
    grep -A8 "^> stream-timestamp" "$dir/out" |
      grep -q "UpdateTimestampOnStream: entryID=0x[0-9a-f]* attrID=0x[0-9a-f]* error -672" ||
      { cat "$dir/out" >&2; fail "a refused timestamp commit is not the update's failure"; }
    grep -qx "agree: yes" "$dir/out" || fail "check disagrees after refusals"
    admin >"$dir/after"
    diff "$dir/before" "$dir/after" >&2 || fail "the server changed"
    # Without --verbose the refusal is said too, named by what the server answered.
    "$host" "${ro[@]}" volume-delete VOL2 >"$dir/out" 2>"$dir/err"
    grep -q "refused the change of 'cn=SRV1_VOL2,o=example,dc=zarvns': Insufficient access: the bind may not make this change" \
      "$dir/err" || { cat "$dir/err" >&2; fail "a refusal for access is not said without --verbose"; }
    # A database set read-only refuses the administrator too, and says so.
    "$server" stop "$dir/srv" >/dev/null 2>&1
    db=$(basename "$(grep -l "olcSuffix: dc=zarvns" "$dir/srv/slapd.d/cn=config/"olcDatabase=*.ldif)" .ldif)
    printf 'dn: %s,cn=config\nchangetype: modify\nreplace: olcReadOnly\nolcReadOnly: TRUE\n' "$db" |
      slapmodify -F "$dir/srv/slapd.d" -n0 >"$dir/slapmodify.log" 2>&1 || { cat "$dir/slapmodify.log" >&2; fail "slapmodify"; }
    "$server" restart "$dir/srv" >/dev/null 2>&1
    read -r -a adm <<<"$("$server" admin-args "$dir/srv")"
    "$host" --ldap "${adm[1]}" --base dc=zarvns --bind-dn "${adm[4]}" --password-file "${adm[6]}" --allow-cleartext-bind \
      volume-delete VOL2 >"$dir/out" 2>"$dir/err"
    grep -q "refused the change of 'cn=SRV1_VOL2,o=example,dc=zarvns': the server's database is read-only: the server says 'operation restricted'" \
      "$dir/err" || { cat "$dir/err" >&2; fail "a read-only database is not said"; }
    grep -q "Insufficient access" "$dir/err" && fail "a read-only database is said as insufficient access"
    ;;
  bad-input)
    start
    expect2() {  # WHAT ARGS...: exit 2 and a message naming it
      local what=$1; shift
      "$host" "$@" check >"$dir/out" 2>"$dir/err"
      [ $? -eq 2 ] || fail "$what: exit status is not 2"
      grep -q "zarvns-host:" "$dir/err" || fail "$what: no message"
      [ -s "$dir/out" ] && fail "$what: something was served"
      true
    }
    (umask 077 && printf 'wrong' >"$dir/wrong.pw")
    expect2 "unknown base" --ldap "$uri" --base dc=nowhere
    grep -q "dc=nowhere" "$dir/err" || fail "the unknown base is not named"
    expect2 "wrong password" --ldap "$(cat "$dir/srv/ldap.uri")" --base dc=zarvns \
      --bind-dn cn=admin,dc=zarvns --password-file "$dir/wrong.pw" --allow-cleartext-bind
    grep -q "Invalid credentials" "$dir/err" || fail "the wrong password is not named"
    grep -q "wrong" "$dir/err" && fail "the password shows in the message"
    # The server answers a base its access rules hide as one it lacks: both are said.
    expect2 "base hidden from an anonymous bind" --ldap "$(cat "$dir/srv/ldap.uri")" --base dc=zarvns
    grep -q "the base 'dc=zarvns' is absent, or hidden from an anonymous bind" "$dir/err" ||
      { cat "$dir/err" >&2; fail "the hidden base is not said as hidden or absent"; }
    expect2 "unreachable" --ldap ldap://127.0.0.1:1 --base dc=zarvns
    grep -q "Can't contact" "$dir/err" || fail "unreachable not said"
    expect2 "password on the command line" --ldap "$uri" --base dc=zarvns --password secret
    ldapadd $("$server" admin-args "$dir/srv") >/dev/null <<'LDIF'
dn: cn=odd,o=example,dc=zarvns
objectClass: applicationProcess
objectClass: zarvObject
cn: odd
zarvGUID:: IAAAAAAAQACAAAAAAAAQAQ==
LDIF
    expect2 "unreadable entry" --ldap "$uri" --base dc=zarvns
    grep -q "cn=odd" "$dir/err" || fail "the unreadable entry is not named"
    ;;
  server-gone)
    start
    # The server goes away between two commands and comes back on its port.
    {
      echo "conf-set VOL1 quota on"
      sleep 1
      "$server" stop "$dir/srv" >/dev/null 2>&1
      echo "conf-set VOL1 owner ada"
      echo "conf-get VOL1 quota"
      sleep 2
      "$server" restart "$dir/srv" >/dev/null 2>&1
      echo "conf-set VOL1 owner brook"
      echo "conf-get VOL1 owner"
    } | timeout 60 "$host" --verbose --ldap "$uri" --base dc=zarvns >"$dir/out" 2>"$dir/err"
    [ $? -le 1 ] || { cat "$dir/out" "$dir/err" >&2; fail "zarvns-host did not end cleanly"; }
    grep -q "closed the connection" "$dir/out" "$dir/err" || fail "the loss is not said"
    grep -q "reconnect 4/4 failed" "$dir/err" || fail "the reconnection is not logged"
    grep -q "is away" "$dir/out" || fail "the failed change does not say why"
    grep -A1 "^> conf-set VOL1 owner ada" "$dir/out" | grep -q "status: -625" || fail "a change while away"
    grep -A2 "^> conf-get VOL1 quota" "$dir/out" | grep -qx "value: on" || fail "reads while away"
    grep -q "reconnected to" "$dir/err" || { cat "$dir/err" >&2; fail "no reconnection"; }
    grep -A2 "^> conf-get VOL1 owner" "$dir/out" | grep -qx "value: brook" ||
      { cat "$dir/out" >&2; fail "the command after the restart"; }
    admin "(cn=SRV1_VOL1)" zarvVolumeConfValues >"$dir/vol1"
    grep -qx "zarvVolumeConfValues: owner=brook" "$dir/vol1" || fail "not on the server after the restart"
    grep -q "owner=ada" "$dir/vol1" && fail "a change made while away reached the server"
    # --ldap-strict: while the server is away, commands fail and are not run.
    {
      sleep 0.3
      "$server" stop "$dir/srv" >/dev/null 2>&1
      echo "conf-get VOL1 quota"
      echo "help quit"
      echo "quit"
      echo "conf-get VOL1 quota"
    } | timeout 60 "$host" --ldap-strict --ldap "$uri" --base dc=zarvns >"$dir/strict" 2>&1
    [ $? -eq 1 ] || fail "--ldap-strict: exit status"
    grep -q "away (--ldap-strict)" "$dir/strict" || fail "--ldap-strict: no refusal"
    grep -q "value:" "$dir/strict" && fail "--ldap-strict: the model answered"
    # help and quit need no server: they run, and quit ends the script.
    grep -q "^usage: quit" "$dir/strict" || { cat "$dir/strict" >&2; fail "--ldap-strict: help refused"; }
    grep -q "line [34]: " "$dir/strict" && { cat "$dir/strict" >&2; fail "--ldap-strict: quit refused"; }
    # The tree changes while the host is away from the server: after the reload
    # the entries it knew keep their IDs (brook renamed, by its entryUUID; the
    # volume object it made, by name), and the new entry gets an ID never
    # given (not the deleted dale's).
    "$server" restart "$dir/srv" >/dev/null 2>&1
    shows() { for n in "$@"; do echo "show $n"; done; }
    # The server goes away and comes back while the host waits for its next command.
    bounce() {
      sleep 1
      "$server" stop "$dir/srv" >/dev/null 2>&1
      "$server" restart "$dir/srv" >/dev/null 2>&1
    }
    # ldapmodify as the server's administrator, inside a host's script: a failure is said in it.
    modify() {
      ldapmodify $("$server" admin-args "$dir/srv") >"$dir/modify.log" 2>&1 || echo "# ldapmodify failed"
    }
    {
      echo "volume-create VOL3 /srv/zarv/vol3"
      shows "cn=ada,ou=staff,o=example" "cn=brook,ou=staff,o=example" \
        "cn=dale,ou=staff,o=example" "cn=SRV1_VOL1,o=example" "cn=SRV1_VOL3,o=example"
      bounce
      {
        printf 'dn: cn=dale,ou=staff,o=example,dc=zarvns\nchangetype: delete\n\n'
        printf 'dn: cn=brook,ou=staff,o=example,dc=zarvns\nchangetype: modrdn\n'
        printf 'newrdn: cn=brooke\ndeleteoldrdn: 1\n\n'
        printf 'dn: cn=erin,ou=staff,o=example,dc=zarvns\nchangetype: add\n'
        printf 'objectClass: inetOrgPerson\nobjectClass: zarvObject\ncn: erin\nsn: E\n'
      } | modify
      shows "cn=ada,ou=staff,o=example" "cn=brooke,ou=staff,o=example" \
        "cn=erin,ou=staff,o=example" "cn=SRV1_VOL1,o=example" "cn=dale,ou=staff,o=example" \
        "cn=SRV1_VOL3,o=example"
    } | timeout 60 "$host" --ldap "$uri" --base dc=zarvns >"$dir/reload" 2>"$dir/reload.err"
    grep -q "ldapmodify failed" "$dir/reload" && { cat "$dir/modify.log" >&2; fail "ldapmodify"; }
    grep -q "reconnected to" "$dir/reload.err" || { cat "$dir/reload.err" >&2; fail "no reload"; }
    id_of() { grep -A1 -x "> show $1" "$dir/reload" | sed -n 's/^id: //p' | sed -n "${2}p"; }
    ada=$(id_of cn=ada,ou=staff,o=example 1) brook=$(id_of cn=brook,ou=staff,o=example 1)
    dale=$(id_of cn=dale,ou=staff,o=example 1) vol=$(id_of cn=SRV1_VOL1,o=example 1)
    made=$(id_of cn=SRV1_VOL3,o=example 1)
    [ -n "$ada" ] && [ -n "$brook" ] && [ -n "$dale" ] && [ -n "$vol" ] && [ -n "$made" ] ||
      { cat "$dir/reload" >&2; fail "the IDs before the reload"; }
    [ "$(id_of cn=ada,ou=staff,o=example 2)" = "$ada" ] || fail "ada's ID changed in the reload"
    [ "$(id_of cn=SRV1_VOL1,o=example 2)" = "$vol" ] || fail "the volume's ID changed in the reload"
    [ "$(id_of cn=SRV1_VOL3,o=example 2)" = "$made" ] || fail "the made object's ID changed"
    [ "$(id_of cn=brooke,ou=staff,o=example 1)" = "$brook" ] ||
      { cat "$dir/reload" >&2; fail "the renamed entry did not keep its ID"; }
    erin=$(id_of cn=erin,ou=staff,o=example 1)
    [ -n "$erin" ] && [ "$erin" -gt "$dale" ] && [ "$erin" -gt "$made" ] ||
      { cat "$dir/reload" >&2; fail "the new entry's ID $erin is one given before"; }
    [ -z "$(id_of cn=dale,ou=staff,o=example 2)" ] || fail "the deleted entry is still there"
    # Following the server too, a reconnect leaves the host's copy to the
    # followed directory, which brings what changed meanwhile, IDs kept.
    {
      shows "cn=ada,ou=staff,o=example" "cn=erin,ou=staff,o=example"
      bounce
      {
        printf 'dn: cn=erin,ou=staff,o=example,dc=zarvns\nchangetype: delete\n\n'
        printf 'dn: cn=ada,ou=staff,o=example,dc=zarvns\nchangetype: modrdn\n'
        printf 'newrdn: cn=adele\ndeleteoldrdn: 1\n'
      } | modify
      echo "wait-sync 30"
      shows "cn=adele,ou=staff,o=example" "cn=erin,ou=staff,o=example"
    } | timeout 90 "$host" --ldap "$uri" --base dc=zarvns --follow "$uri" >"$dir/follow" \
      2>"$dir/follow.err"
    grep -q "ldapmodify failed" "$dir/follow" && { cat "$dir/modify.log" >&2; fail "ldapmodify"; }
    grep -q "followed directory brings" "$dir/follow.err" ||
      { cat "$dir/follow" "$dir/follow.err" >&2; fail "following: the reconnect"; }
    grep -q "reading the tree again" "$dir/follow.err" && fail "following: the tree read again"
    follow_id() { grep -A1 -x "> show $1" "$dir/follow" | sed -n 's/^id: //p' | sed -n "${2}p"; }
    ada=$(follow_id cn=ada,ou=staff,o=example 1)
    [ -n "$ada" ] && [ -n "$(follow_id cn=erin,ou=staff,o=example 1)" ] ||
      { cat "$dir/follow" >&2; fail "following: the IDs before"; }
    [ "$(follow_id cn=adele,ou=staff,o=example 1)" = "$ada" ] ||
      { cat "$dir/follow" >&2; fail "following: the renamed entry's ID"; }
    [ -z "$(follow_id cn=erin,ou=staff,o=example 2)" ] || fail "following: the deleted entry"
    ;;
  server-hung)
    # The server stopped (SIGSTOP): there, but answering nothing. The first
    # change finds it hung; after that, the reads of a script cost no more than
    # one short check each interval, not a round of reconnections each.
    script() {
      echo "conf-set VOL1 owner ada"
      for _ in 1 2 3 4 5 6; do echo "conf-get VOL1 quota"; echo "show cn=ada,ou=staff,o=example"; done
    }
    run_hung script
    grep -A1 "^> conf-set VOL1 owner ada" "$dir/out" | grep -q "status: -625" || fail "the change to a hung server"
    [ "$(grep -A2 '^> conf-get VOL1 quota' "$dir/out" | grep -cx 'value: off')" = 7 ] ||
      { cat "$dir/out" >&2; fail "reads while the server hangs"; }
    grep -q "does not answer" "$dir/err" || { cat "$dir/err" >&2; fail "the hung server is not said"; }
    # At most the change's wait, one short check (2 s), and the reads from the host's copy.
    [ "$(echo "$took < 18" | bc)" = 1 ] || { cat "$dir/err" >&2; fail "the script took $took s"; }
    echo "server-hung: the script took $took s"
    ;;
  server-hung-write)
    # The server stopped (SIGSTOP) before the first change: the change is refused after one
    # short check (its answer and a WhoAmI after it unanswered for 2 s), not after the
    # operation's timeout, and remembered: the commands after it, changes too, cost no wait
    # until the server is checked again.
    script() { for _ in 1 2 3; do echo "conf-set VOL1 owner ada"; echo "conf-get VOL1 quota"; done; }
    run_hung script
    [ "$(grep -A1 '^> conf-set VOL1 owner ada' "$dir/out" | grep -c 'status: -625')" = 3 ] ||
      { cat "$dir/out" >&2; fail "the changes to a hung server"; }
    [ "$(grep -A2 '^> conf-get VOL1 quota' "$dir/out" | grep -cx 'value: off')" = 4 ] ||
      { cat "$dir/out" >&2; fail "reads while the server hangs"; }
    [ "$(grep -c "does not answer" "$dir/err")" = 1 ] || { cat "$dir/err" >&2; fail "the hung server is not said once"; }
    # The half second before the stop, one short check (2 s), and nothing more.
    [ "$(echo "$took < 4.5" | bc)" = 1 ] || { cat "$dir/err" >&2; fail "the script took $took s"; }
    echo "server-hung-write: the script took $took s"
    ;;
  server-slow-write)
    # A server slow to answer a change (a relay holds its answer 3 s) but answering the WhoAmI
    # sent after 1 s is not taken for a hung one: the change is waited for and made.
    start
    python3 "$src/tests/tool/ldap/tap_relay.py" "$(sed 's/.*://' "$dir/srv/ldap.uri")" "$dir/relay.port" \
      "$dir/relay.bytes" 0x67 3 &
    relay=$!
    trap 'kill $relay 2>/dev/null; stop_all' EXIT
    for _ in $(seq 100); do [ -s "$dir/relay.port" ] && break; sleep 0.05; done
    started=$(date +%s.%N)
    "$host" --ldap "ldap://127.0.0.1:$(cat "$dir/relay.port")" --base dc=zarvns \
      --bind-dn cn=admin,dc=zarvns --password-file "$dir/srv/admin.password" --allow-cleartext-bind \
      conf-set VOL1 owner ada >"$dir/out" 2>"$dir/err" || { cat "$dir/out" "$dir/err" >&2; fail "the slow change failed"; }
    took=$(echo "$(date +%s.%N) - $started" | bc)
    grep -q "does not answer" "$dir/err" && fail "the slow server was taken for a hung one"
    "$host" --ldap "$uri" --base dc=zarvns conf-get VOL1 owner | grep -qx "value: ada" ||
      fail "the change is not on the server"
    [ "$(echo "$took >= 3" | bc)" = 1 ] || fail "the answer was not held ($took s)"
    echo "server-slow-write: the change took $took s"
    ;;
  tls)
    make_certs
    ZARV_LDAP_TLS_CERT="$dir/server.pem" ZARV_LDAP_TLS_KEY="$dir/server.key" start
    tcp=$(cat "$dir/srv/ldap.uri")
    admin_pw=(--bind-dn cn=admin,dc=zarvns --password-file "$dir/srv/admin.password")
    "$host" --ldap "$tcp" --base dc=zarvns --starttls --ca-file "$dir/ca.pem" "${admin_pw[@]}" \
      check >"$dir/out" 2>&1 || { cat "$dir/out" >&2; fail "StartTLS with the right CA"; }
    grep -qx "agree: yes" "$dir/out" || fail "check over TLS"
    # ldaps:// on the server's second port, the same trust.
    "$host" --ldap "$(cat "$dir/srv/ldaps.uri")" --base dc=zarvns --ca-file "$dir/ca.pem" \
      "${admin_pw[@]}" check >"$dir/out" 2>&1 || { cat "$dir/out" >&2; fail "ldaps with the right CA"; }
    "$host" --ldap "$(cat "$dir/srv/ldaps.uri")" --base dc=zarvns --ca-file "$dir/other.pem" \
      "${admin_pw[@]}" check >"$dir/out" 2>"$dir/err"
    [ $? -eq 2 ] || fail "ldaps: an untrusted certificate is not refused"
    grep -qi "certificate\|TLS" "$dir/err" || { cat "$dir/err" >&2; fail "ldaps: no clear message"; }
    for ca in other.pem ""; do
      "$host" --ldap "$tcp" --base dc=zarvns --starttls ${ca:+--ca-file "$dir/$ca"} \
        "${admin_pw[@]}" check >"$dir/out" 2>"$dir/err"
      [ $? -eq 2 ] || fail "an untrusted certificate (${ca:-system CAs}) is not refused"
      grep -q "StartTLS failed" "$dir/err" || { cat "$dir/err" >&2; fail "no clear message"; }
      [ -s "$dir/out" ] && fail "served over an untrusted connection"
    done
    # A CA file that cannot be read is said as such, not as a server that cannot be contacted.
    "$host" --ldap "$tcp" --base dc=zarvns --starttls --ca-file "$dir/missing.pem" check \
      >"$dir/out" 2>"$dir/err"
    [ $? -eq 2 ] || fail "a missing CA file: exit status"
    grep -q "cannot read the CA file '$dir/missing.pem' (--ca-file): No such file or directory" "$dir/err" ||
      { cat "$dir/err" >&2; fail "a missing CA file is not said"; }
    grep -q "Can't contact" "$dir/err" && fail "a missing CA file reads as an unreachable server"
    # Each TLS failure named: an unknown CA, a certificate for another name, one expired.
    cd "$dir"
    openssl req -newkey rsa:2048 -nodes -subj /CN=wrong.example -keyout wrong.key -out wrong.csr \
      >/dev/null 2>&1 || fail "openssl request"
    printf 'subjectAltName=DNS:wrong.example\n' >wrong.ext
    openssl x509 -req -in wrong.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
      -extfile wrong.ext -out wrong.pem >/dev/null 2>&1 || fail "openssl certificate"
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days -1 \
      -extfile san.ext -out expired.pem >/dev/null 2>&1 || fail "openssl expired certificate"
    cd - >/dev/null
    tls_says() {  # URI STARTTLS? CA WHAT
      "$host" --ldap "$1" --base dc=zarvns $2 --ca-file "$dir/$3" check >"$dir/out" 2>"$dir/err"
      [ $? -eq 2 ] || fail "$4: exit status"
      grep -q "the TLS handshake failed: $4" "$dir/err" || { cat "$dir/err" >&2; fail "not said: $4"; }
    }
    for way in starttls ldaps; do
      good_uri=$tcp opt=--starttls
      [ $way = ldaps ] && good_uri=$(cat "$dir/srv/ldaps.uri") opt=
      tls_says "$good_uri" "$opt" other.pem "the server's certificate is signed by a CA not trusted"
    done
    ZARV_LDAP_TLS_CERT="$dir/wrong.pem" ZARV_LDAP_TLS_KEY="$dir/wrong.key" start
    tmp=$(cat "$dir/srv/ldap.uri")
    [ -n "$tmp" ] || fail "the server with the wrong name"
    tls_says "$tmp" --starttls ca.pem "the server's certificate is not for this host name"
    tls_says "$(cat "$dir/srv/ldaps.uri")" "" ca.pem "the server's certificate is not for this host name"
    ZARV_LDAP_TLS_CERT="$dir/expired.pem" ZARV_LDAP_TLS_KEY="$dir/server.key" start
    tls_says "$(cat "$dir/srv/ldap.uri")" --starttls ca.pem "the server's certificate has expired"
    tls_says "$(cat "$dir/srv/ldaps.uri")" "" ca.pem "the server's certificate has expired"
    # The followed directory is reached with the same TLS: on a server that refuses a simple
    # bind without it, a host following the server it reads over StartTLS follows.
    ZARV_LDAP_SECURITY=simple_bind=64 ZARV_LDAP_TLS_CERT="$dir/server.pem" \
      ZARV_LDAP_TLS_KEY="$dir/server.key" start
    tcp=$(cat "$dir/srv/ldap.uri")
    ldapwhoami -x -H "$tcp" -D cn=admin,dc=zarvns -y "$dir/srv/admin.password" >"$dir/plain.out" 2>&1 &&
      fail "the server still takes a simple bind without TLS"
    "$host" --ldap "$tcp" --base dc=zarvns --starttls --ca-file "$dir/ca.pem" "${admin_pw[@]}" \
      --follow "$tcp" wait-sync 20 >"$dir/out" 2>"$dir/err" ||
      { cat "$dir/out" "$dir/err" >&2; fail "following over StartTLS"; }
    grep -qx "synced: yes" "$dir/out" || { cat "$dir/out" "$dir/err" >&2; fail "the follower did not sync over TLS"; }
    grep -q "bind" "$dir/err" && { cat "$dir/err" >&2; fail "the follower's bind was refused"; }
    ;;
  tls-relay)
    # Every byte between the tool and the server passes a relay that keeps it: the bind password
    # never crosses in clear, and certificate checking holds whatever the environment says.
    make_certs
    ZARV_LDAP_TLS_CERT="$dir/server.pem" ZARV_LDAP_TLS_KEY="$dir/server.key" start
    port=$(sed 's/.*://' "$dir/srv/ldap.uri")
    python3 "$src/tests/tool/ldap/tap_relay.py" "$port" "$dir/relay.port" "$dir/wire" &
    relay_pid=$!
    trap 'kill $relay_pid 2>/dev/null; stop_all' EXIT
    for _ in $(seq 100); do [ -s "$dir/relay.port" ] && break; sleep 0.05; done
    via="ldap://127.0.0.1:$(cat "$dir/relay.port")"
    secret=$(cat "$dir/srv/admin.password")
    admin_pw=(--bind-dn cn=admin,dc=zarvns --password-file "$dir/srv/admin.password")
    connections() { wc -l <"$dir/wire.conns" 2>/dev/null || echo 0; }
    # A scratch home whose ~/.ldaprc, and an environment, would turn certificate checking off.
    mkdir -p "$dir/home"
    printf 'TLS_REQCERT allow\n' >"$dir/home/.ldaprc"
    lax=(env HOME="$dir/home" LDAPTLS_REQCERT=never)
    # StartTLS on --ldap and on --follow (its own connections and wait-sync's): followed and synced.
    "${lax[@]}" "$host" --ldap "$via" --base dc=zarvns --starttls --ca-file "$dir/ca.pem" \
      "${admin_pw[@]}" --follow "$via" wait-sync 20 >"$dir/out" 2>"$dir/err" ||
      { cat "$dir/out" "$dir/err" >&2; fail "StartTLS through the relay"; }
    grep -qx "synced: yes" "$dir/out" || { cat "$dir/out" "$dir/err" >&2; fail "not synced over TLS"; }
    [ "$(connections)" -ge 3 ] || fail "the relay saw $(connections) connections, not the server's, the follower's and wait-sync's"
    grep -qaF "$secret" "$dir/wire" && fail "the bind password crossed the relay in clear"
    # --follow-starttls and --follow-ca-file on their own: --ldap over ldapi://, the follower
    # through the relay with a simple bind.
    before=$(connections)
    "${lax[@]}" "$host" --ldap "$(cat "$dir/srv/ldapi.uri")" --base dc=zarvns --follow "$via" \
      --follow-starttls --follow-ca-file "$dir/ca.pem" --follow-bind-dn cn=admin,dc=zarvns \
      --follow-password-file "$dir/srv/admin.password" wait-sync 20 >"$dir/out" 2>"$dir/err" ||
      { cat "$dir/out" "$dir/err" >&2; fail "--follow-starttls through the relay"; }
    grep -qx "synced: yes" "$dir/out" || { cat "$dir/out" "$dir/err" >&2; fail "--follow-starttls: not synced"; }
    [ "$(connections)" -gt "$before" ] || fail "the follower did not go through the relay"
    grep -qaF "$secret" "$dir/wire" && fail "the follower's password crossed the relay in clear"
    # A simple bind in clear is refused before any connection, for --ldap and --follow alike.
    before=$(connections)
    for args in "--ldap|$via|--base|dc=zarvns|--bind-dn|cn=admin,dc=zarvns|--password-file|$dir/srv/admin.password" \
        "--directory|$src/examples/tree.ldif|--follow|$via|--follow-base|dc=zarvns|--follow-bind-dn|cn=admin,dc=zarvns|--follow-password-file|$dir/srv/admin.password"; do
      IFS='|' read -r -a a <<<"$args"
      "$host" "${a[@]}" check >"$dir/out" 2>"$dir/err"
      [ $? -eq 2 ] || { cat "$dir/err" >&2; fail "a bind in clear is not refused: $args"; }
      grep -q "in clear" "$dir/err" || { cat "$dir/err" >&2; fail "the refusal does not say why"; }
    done
    [ "$(connections)" -eq "$before" ] || fail "a bind in clear was sent"
    # Certificate checking holds against the lax environment: an untrusted CA is refused on
    # --ldap (StartTLS and ldaps://) and on the followed server; nothing is served.
    for ldap in "--ldap|$via|--starttls" "--ldap|$(cat "$dir/srv/ldaps.uri")"; do
      IFS='|' read -r -a a <<<"$ldap"
      "${lax[@]}" "$host" "${a[@]}" --base dc=zarvns --ca-file "$dir/other.pem" "${admin_pw[@]}" \
        check >"$dir/out" 2>"$dir/err"
      [ $? -eq 2 ] || { cat "$dir/out" "$dir/err" >&2; fail "an untrusted server is taken ($ldap)"; }
      [ -s "$dir/out" ] && fail "served from an untrusted server ($ldap)"
    done
    # (The host waits for the follower's first refresh before its first command: it is not
    # waited for here.)
    timeout 3 "${lax[@]}" "$host" --ldap "$(cat "$dir/srv/ldapi.uri")" --base dc=zarvns \
      --follow "$via" --follow-starttls --follow-ca-file "$dir/other.pem" \
      --follow-bind-dn cn=admin,dc=zarvns --follow-password-file "$dir/srv/admin.password" \
      sync-status >"$dir/out" 2>"$dir/err"
    grep -q "connected: yes" "$dir/out" && fail "followed an untrusted server"
    grep -q "StartTLS failed" "$dir/err" || { cat "$dir/err" >&2; fail "the follower's refusal is not said"; }
    grep -qaF "$secret" "$dir/wire" && fail "the password reached the relay in clear"
    # A mistyped --ca-file is refused before any connection (it does not fall back to the
    # environment's checking).
    before=$(connections)
    for ldap in "--ldap|$via|--starttls" "--ldap|$(cat "$dir/srv/ldaps.uri")"; do
      IFS='|' read -r -a a <<<"$ldap"
      "${lax[@]}" "$host" "${a[@]}" --base dc=zarvns --ca-file "$dir/ca.pme" "${admin_pw[@]}" \
        check >"$dir/out" 2>"$dir/err"
      [ $? -eq 2 ] || { cat "$dir/out" "$dir/err" >&2; fail "a mistyped --ca-file is taken ($ldap)"; }
      grep -q "ca.pme" "$dir/err" || { cat "$dir/err" >&2; fail "the mistyped CA file is not named"; }
    done
    [ "$(connections)" -eq "$before" ] || fail "connected with a mistyped --ca-file"
    # A password file open to others is refused, and so is one too long.
    cp "$dir/srv/admin.password" "$dir/open.password"
    chmod 644 "$dir/open.password"
    "$host" --ldap "$(cat "$dir/srv/ldaps.uri")" --base dc=zarvns --ca-file "$dir/ca.pem" \
      --bind-dn cn=admin,dc=zarvns --password-file "$dir/open.password" check >"$dir/out" 2>"$dir/err"
    [ $? -eq 2 ] || fail "a password file open to others is taken"
    grep -q "open to others" "$dir/err" || { cat "$dir/err" >&2; fail "the open password file is not said"; }
    ;;
  modify-times)
    # The modification time the host writes to the server is the entry's when the tree is read
    # again: by the next run, and from the server's export.
    start
    vol=cn=SRV1_VOL1,o=example
    "$host" --ldap "$uri" --base dc=zarvns stream-timestamp "$vol" linuxZarvMountPoint >"$dir/first" ||
      fail "stream-timestamp: $(cat "$dir/first")"
    written=$(sed -n 's/^entry_modified: //p' "$dir/first")
    [ -n "$written" ] || fail "no modification time: $(cat "$dir/first")"
    admin "(cn=SRV1_VOL1)" zarvModifyTime | grep -q '^zarvModifyTime: ' || fail "nothing written"
    "$host" --ldap "$uri" --base dc=zarvns stream-timestamp "$vol" linuxZarvMountPoint >"$dir/again"
    grep -qx "entry_modified_before: $written" "$dir/again" ||
      fail "the time read back is not the one written ($written): $(cat "$dir/again")"
    slapcat -F "$dir/srv/slapd.d" -b dc=zarvns -o ldif_wrap=no >"$dir/export.ldif" 2>/dev/null
    after=$(sed -n 's/^entry_modified: //p' "$dir/again")
    "$host" --directory "$dir/export.ldif" stream-timestamp "$vol" linuxZarvMountPoint >"$dir/export"
    grep -qx "entry_modified_before: $after" "$dir/export" ||
      fail "the export's time is not the one written ($after): $(cat "$dir/export")"
    ;;
  *) fail "unknown case $case_name" ;;
esac
echo "PASS: $case_name"
