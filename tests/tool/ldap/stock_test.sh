#!/usr/bin/env bash
# zarvns-host on a stock directory: a tree of the standard schema only (core, cosine, nis,
# inetorgperson), on a slapd configured without the project's schema, served from the server and
# from its exports.
#   stock_test.sh CASE HOST SOURCE_DIR WORK_DIR
# CASE: serve, guids, created, odd, names, groups, seed.
set -uo pipefail
case_name=$1 host=$2 src=$3 work=$4
server="$src/scripts/ldap-server.sh"
export ZARV_TOOLS_DIR=$(dirname "$host")
export ZARV_LDAP_BASE=dc=example,dc=org ZARV_LDAP_SCHEMA=none ZARV_LDAP_AS_IS=1
base=$ZARV_LDAP_BASE
dir="$work/stock-$case_name"
rm -rf "$dir"
mkdir -p "$dir"
trap '"$server" stop "$dir/srv" >/dev/null 2>&1' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
start() {  # LDIF
  "$server" start "$dir/srv" "$1" >/dev/null 2>"$dir/start.log" || {
    cat "$dir/start.log" >&2
    fail "slapd did not start with $1"
  }
  uri=$(cat "$dir/srv/ldap.uri")
}
# The bind options of zarvns-host for ldap-server.sh's administrator or read-only user.
binds() {
  "$server" "$1-args" "$dir/srv" | sed -E 's/-H [^ ]+ -x -D/--bind-dn/; s/-y/--password-file/'
  echo --allow-cleartext-bind  # the test's server listens on loopback only
}
admin() { ldapsearch -LLL -o ldif_wrap=no $("$server" admin-args "$dir/srv") -b "$base" "$@"; }
exports() {  # the server's tree as slapcat and ldapsearch -LLL write it
  slapcat -F "$dir/srv/slapd.d" -b "$base" -o ldif_wrap=no >"$dir/slapcat.ldif" 2>/dev/null ||
    fail "slapcat"
  admin '*' + >"$dir/ldapsearch.ldif" || fail "ldapsearch"
}
# The script's answers from the server (the read-only user's bind) and from each export; what
# each says on standard error beside them in from-SOURCE.err.
same_answers() {  # SCRIPT [OPTION...]
  local script=$1
  shift
  "$host" --ldap "$uri" --base "$base" $(binds reader) "$@" <"$script" >"$dir/from-ldap" 2>"$dir/from-ldap.err"
  [ -s "$dir/from-ldap" ] || fail "no output"
  for e in slapcat ldapsearch; do
    "$host" --directory "$dir/$e.ldif" --base "$base" "$@" <"$script" >"$dir/from-$e" 2>"$dir/from-$e.err"
    diff "$dir/from-ldap" "$dir/from-$e" >&2 || fail "$script: --ldap and the $e export differ"
  done
}

# zarvns-host on the server with BIND's bind (admin or reader) and the OPTIONs, in the
# background: its script written to file descriptor 3, its output in OUT.
serve_on_fd3() {  # BIND OUT [OPTION...]
  local bind=$1 out=$2
  shift 2
  rm -f "$dir/in"
  mkfifo "$dir/in"
  "$host" --ldap "$uri" --base "$base" $(binds "$bind") "$@" <"$dir/in" >"$out" 2>&1 &
  exec 3>"$dir/in"
}
# The same following the server, once its first refresh is done; its output in follow.out.
follow_synced() {  # BIND
  serve_on_fd3 "$1" "$dir/follow.out" --follow "$uri"
  echo wait-sync >&3
  for _ in $(seq 100); do grep -q '^synced: yes' "$dir/follow.out" && break; sleep 0.1; done
}
# The server stopped and started again (without the script's pipe: slapd would hold it open).
away_and_back() {
  "$server" stop "$dir/srv" >/dev/null 2>&1 3>&-
  "$server" restart "$dir/srv" >/dev/null 2>&1 3>&- || fail "slapd did not start again"
}

# A small ordinary tree: a dc= suffix of dcObject and organization, users of inetOrgPerson and
# posixAccount named uid=, a groupOfNames, a posixGroup and a device.
cat >"$dir/stock.ldif" <<LDIF
dn: $base
objectClass: top
objectClass: dcObject
objectClass: organization
o: Example
dc: example

dn: ou=people,$base
objectClass: organizationalUnit
ou: people

dn: uid=ann,ou=people,$base
objectClass: top
objectClass: inetOrgPerson
objectClass: posixAccount
uid: ann
cn: Ann Smith
sn: Smith
uidNumber: 1001
gidNumber: 100
homeDirectory: /home/ann

dn: uid=bob,ou=people,$base
objectClass: inetOrgPerson
objectClass: posixAccount
uid: bob
cn: Bob Jones
sn: Jones
uidNumber: 1002
gidNumber: 100
homeDirectory: /home/bob

dn: ou=groups,$base
objectClass: organizationalUnit
ou: groups

dn: cn=staff,ou=groups,$base
objectClass: groupOfNames
cn: staff
member: uid=ann,ou=people,$base

dn: cn=users,ou=groups,$base
objectClass: posixGroup
cn: users
gidNumber: 100
memberUid: ann

dn: cn=fs1,$base
objectClass: device
cn: fs1

LDIF

case $case_name in
  serve)
    start "$dir/stock.ldif"
    exports
    cat >"$dir/serve.cmds" <<'CMDS'
local-tree
entries
dn-to-id uid=ann,ou=people
id-to-dn 5
entry-uid uid=bob,ou=people
server-id
volume-dn VOL1
CMDS
    same_answers "$dir/serve.cmds"
    grep -qx 'tree: example' "$dir/from-ldap" || fail "the tree is not named after its base"
    grep -q '^count: 8$' "$dir/from-ldap" || fail "not every entry is served"
    grep -q 'dn: .UID=ann.OU=people.example.' "$dir/from-ldap" || fail "ann is not served below the root"
    grep -q '^uid: 1002$' "$dir/from-ldap" || fail "bob's uidNumber is not read"
    grep -q '^error: .*--server-entry DN' "$dir/from-ldap" ||
      fail "a volume command without the server's entry does not say how to name one"
    # An existing entry named as the server's, below the base or with it.
    printf 'server-id\nvolume-dn VOL1\n' >"$dir/server.cmds"
    same_answers "$dir/server.cmds" --server-entry "cn=fs1,$base"
    grep -q 'dn: .CN=fs1.example.' "$dir/from-ldap" || fail "--server-entry is not the server's entry"
    grep -q '^dn: .CN=fs1_VOL1.example.$' "$dir/from-ldap" || fail "no volume DN below the named server"
    "$host" --directory "$dir/slapcat.ldif" --base "$base" --server-entry cn=fs1 server-id |
      grep -q 'dn: .CN=fs1.example.' || fail "--server-entry below the base"
    out=$("$host" --ldap "$uri" --base "$base" $(binds reader) --server-entry cn=nobody local-tree 2>&1)
    [ $? = 2 ] && [[ $out == *"--server-entry 'cn=nobody' names no entry"* ]] ||
      fail "an unknown --server-entry is not refused: $out"
    # Writable with the administrator's bind; the read-only user's change is refused and the
    # server keeps what it held.
    "$host" --ldap "$uri" --base "$base" $(binds reader) set-uid uid=bob,ou=people 2002 \
      >"$dir/ro.out" 2>&1 && fail "the read-only bind wrote: $(cat "$dir/ro.out")"
    admin "(uid=bob)" uidNumber | grep -q '^uidNumber: 1002$' || fail "a refused change reached the server"
    "$host" --ldap "$uri" --base "$base" $(binds admin) set-uid uid=bob,ou=people 2002 \
      >"$dir/rw.out" 2>&1 || fail "the administrator's change failed: $(cat "$dir/rw.out")"
    admin "(uid=bob)" uidNumber | grep -q '^uidNumber: 2002$' || fail "the change did not reach the server"
    ;;
  guids)
    # No entry carries the project's GUID: each has its entryUUID's 16 bytes as its GUID, loaded
    # from the server, from an export that carries entryUUID, read again after the server was
    # away, and followed.
    start "$dir/stock.ldif"
    exports
    uuid_of() { admin "($1)" entryUUID | sed -n 's/^entryUUID: //p'; }
    ann=$(uuid_of uid=ann) staff=$(uuid_of cn=staff)
    [ -n "$ann" ] && [ -n "$staff" ] || fail "the server gives no entryUUID"
    printf 'dn-to-guid uid=ann,ou=people\nguid-to-dn %s\nguid-to-dn %s\ncheck\n' "$ann" "$staff" \
      >"$dir/guids.cmds"
    same_answers "$dir/guids.cmds"
    grep -qx "guid: $ann" "$dir/from-ldap" || fail "ann's GUID is not her entryUUID"
    grep -qx 'dn: .UID=ann.OU=people.example.' "$dir/from-ldap" || fail "ann's entryUUID names no entry"
    grep -qx 'dn: .CN=staff.OU=groups.example.' "$dir/from-ldap" || fail "staff's entryUUID names no entry"
    grep -qx 'entries_checked: 7' "$dir/from-ldap" || fail "check does not reach every entry by its GUID"
    grep -q 'entries_without_guid' "$dir/from-ldap" && fail "check names entries that have a GUID"
    # An export without the operational attributes has no GUIDs: check names the entries.
    admin >"$dir/plain.ldif"
    "$host" --directory "$dir/plain.ldif" --base "$base" check >"$dir/plain.out" 2>&1
    grep -A20 '^entries_without_guid:' "$dir/plain.out" | grep -qx '  - .UID=ann.OU=people.example.' ||
      fail "check does not name the entries without a GUID: $(cat "$dir/plain.out")"
    # Read again after the server was away, and followed: an entry added by another client.
    follow_synced admin
    ldapadd $("$server" admin-args "$dir/srv") >/dev/null <<LDIF || fail "ldapadd"
dn: uid=cy,ou=people,$base
objectClass: account
uid: cy
LDIF
    cy=$(uuid_of uid=cy)
    printf 'wait-sync\ndn-to-guid uid=cy,ou=people\n' >&3
    exec 3>&-
    wait
    grep -qx "guid: $cy" "$dir/follow.out" || fail "a followed entry's GUID is not its entryUUID: $(cat "$dir/follow.out")"
    # The same host's copy read again once the server was away and back.
    serve_on_fd3 reader "$dir/reload.out"
    echo "dn-to-guid uid=ann,ou=people" >&3
    for _ in $(seq 100); do grep -q '^guid: ' "$dir/reload.out" && break; sleep 0.1; done
    away_and_back
    printf 'dn-to-guid uid=cy,ou=people\n' >&3
    exec 3>&-
    wait
    grep -q 'reading the tree again' "$dir/reload.out" || fail "the tree was not read again: $(cat "$dir/reload.out")"
    grep -qx "guid: $cy" "$dir/reload.out" || fail "after a reload, cy's GUID is not its entryUUID: $(cat "$dir/reload.out")"
    ;;
  created)
    # An entry the host creates on the server (a volume object, on a server given the project's
    # schema for it) has the UUID the server gave it as its GUID at once, and keeps it when the
    # tree is read again.
    ZARV_LDAP_SCHEMA= start "$dir/stock.ldif"
    serve_on_fd3 admin "$dir/created.out" --server-entry cn=fs1
    printf 'volume-create VOL1 /srv/vol1\ndn-to-guid .CN=fs1_VOL1.example.\n' >&3
    for _ in $(seq 100); do grep -q '^guid: \|^status: -' "$dir/created.out" && break; sleep 0.1; done
    uuid=$(admin "(cn=fs1_VOL1)" entryUUID | sed -n 's/^entryUUID: //p')
    [ -n "$uuid" ] || fail "the volume object is not on the server: $(cat "$dir/created.out")"
    grep -qx "guid: $uuid" "$dir/created.out" || fail "the created entry's GUID is not its entryUUID: $(cat "$dir/created.out")"
    away_and_back
    printf 'dn-to-guid .CN=fs1_VOL1.example.\n' >&3
    exec 3>&-
    wait
    grep -q 'reading the tree again' "$dir/created.out" || fail "the tree was not read again: $(cat "$dir/created.out")"
    [ "$(grep -cx "guid: $uuid" "$dir/created.out")" = 2 ] ||
      fail "after a reload, the created entry's GUID is not its entryUUID: $(cat "$dir/created.out")"
    ;;
  odd)
    # Entries the host has no class or value for load beside the rest: the server's classes kept
    # (a filter on them matches), an unknown structural class with or without top, a binary
    # value left out with a note, a uidNumber no UID holds left out and named by check, a
    # referral left out by both sources with the same note.
    cat "$dir/stock.ldif" - >"$dir/odd.ldif" <<LDIF
dn: cn=admins,$base
objectClass: top
objectClass: organizationalRole
cn: admins

dn: cn=daemon,$base
objectClass: applicationProcess
cn: daemon

dn: uid=nobody,ou=people,$base
objectClass: account
objectClass: posixAccount
uid: nobody
cn: nobody
uidNumber: -2
gidNumber: 65534
homeDirectory: /nonexistent

dn: uid=big,ou=people,$base
objectClass: account
objectClass: posixAccount
uid: big
cn: big
uidNumber: 4294967296
gidNumber: 100
homeDirectory: /home/big

dn: uid=pic,ou=people,$base
objectClass: inetOrgPerson
uid: pic
cn: pic
sn: pic
jpegPhoto:: /9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAP//

dn: ou=remote,$base
objectClass: referral
objectClass: extensibleObject
ou: remote
ref: ldap://other.example.org/ou=remote,$base

LDIF
    start "$dir/odd.ldif"
    exports
    cat >"$dir/odd.cmds" <<'CMDS'
entries (objectClass=posixAccount)
entries (objectClass=organizationalRole)
show cn=admins
show cn=daemon
entry-uid uid=nobody,ou=people
check
CMDS
    same_answers "$dir/odd.cmds"
    out="$dir/from-ldap"
    for dn in '.UID=ann.OU=people.example.' '.UID=bob.OU=people.example.' '.UID=nobody.OU=people.example.'; do
      grep -A30 '^> entries (objectClass=posixAccount)' "$out" | grep -qF "dn: $dn" ||
        fail "(objectClass=posixAccount) does not match $dn"
    done
    grep -A4 '^> entries (objectClass=organizationalRole)' "$out" | grep -q '^count: 1$' ||
      fail "(objectClass=organizationalRole) does not match the role"
    grep -A6 '^> show cn=admins' "$out" | grep -q 'class: organizationalRole' ||
      fail "top with organizationalRole is not that class"
    grep -A6 '^> show cn=daemon' "$out" | grep -q 'class: applicationProcess' ||
      fail "applicationProcess is not that class"
    grep -qF ".UID=nobody.OU=people.example.: uidNumber -2" "$out" || fail "check does not name uidNumber -2"
    grep -qF ".UID=big.OU=people.example.: uidNumber 4294967296" "$out" ||
      fail "check does not name uidNumber 4294967296"
    grep -qF "uid=pic,ou=people': the bytes of 'jpegPhoto' are not text: left out" "$dir/from-slapcat.err" ||
      fail "no note names the binary value's entry and attribute"
    [ "$(grep -c "the bytes of 'jpegPhoto'" "$dir/from-ldap.err")" = 1 ] || fail "not one note for the photo"
    # A referral is left out by both, and both say so in one line naming it.
    note="entry 'ou=remote,$base' is a referral to ldap://other.example.org/ou=remote,$base: left out (no referral is followed)"
    for e in from-ldap from-slapcat; do
      [ "$(grep -cF "$note" "$dir/$e.err")" = 1 ] || fail "$e: the referral is not said once: $(cat "$dir/$e.err")"
    done
    grep -q 'OU=remote' "$dir/from-ldap" && fail "a referral is served"
    ;;
  names)
    # Multi-valued names are names like any other: loaded from the server and its exports, each
    # looked up in any order and writing of its pairs, a child below one, a group's member and a
    # memberUid naming one, a change written through to one, one followed in and renamed. A name
    # whose one value the host would read as a multi-valued name is left out with a note.
    cat "$dir/stock.ldif" - >"$dir/names.ldif" <<LDIF
dn: cn=Anna Smith+uid=asmith,ou=people,$base
objectClass: inetOrgPerson
objectClass: posixAccount
cn: Anna Smith
sn: Smith
uid: asmith
uidNumber: 1003
gidNumber: 100
homeDirectory: /home/asmith

dn: cn=desk,cn=Anna Smith+uid=asmith,ou=people,$base
objectClass: device
cn: desk

dn: cn=admins,ou=groups,$base
objectClass: groupOfNames
cn: admins
member: UID=asmith + CN=Anna\20Smith,ou=people,$base

dn: cn=others,ou=groups,$base
objectClass: posixGroup
cn: others
gidNumber: 101
memberUid: asmith

dn: cn=a\+uid\=b,$base
objectClass: device
cn: a+uid=b

LDIF
    start "$dir/names.ldif"
    exports
    cat >"$dir/names.cmds" <<'CMDS'
entry-uid 'uid=asmith+cn=Anna Smith,ou=people'
entry-uid 'cn=anna smith+uid=asmith,ou=people'
entry-uid 'UID=asmith + CN=Anna\20Smith,ou=people,DC=example,dc=org'
entry-uid 'cn=\41nna Smith+uid=\61smith,ou=people'
show 'cn=desk,uid=asmith+cn=Anna Smith,ou=people'
entries '(cn=anna smith)'
entries (uid=asmith)
object-sev 'uid=asmith+cn=Anna Smith,ou=people'
object-sev uid=ann,ou=people
dn-to-guid 'CN=Anna Smith+UID=asmith,ou=people'
CMDS
    same_answers "$dir/names.cmds"
    out="$dir/from-ldap"
    [ "$(grep -c '^uid: 1003$' "$out")" = 4 ] || fail "a writing of the multi-valued name does not resolve: $(cat "$out")"
    grep -A8 "^> show 'cn=desk" "$out" | grep -qx 'dn: .CN=desk.CN=Anna Smith+UID=asmith.OU=people.example.' ||
      fail "the child of a multi-valued name is not below it"
    for f in '(cn=anna smith)' '(uid=asmith)'; do
      sed -n "/^> entries '\?${f//[()]/.}/,/^>/p" "$out" | grep -q '^count: 1$' ||
        fail "$f does not match the multi-valued name's value"
    done
    sev=$(sed -n "/^> object-sev 'uid=asmith/,/^>/p" "$out")
    for g in .CN=admins.OU=groups.example. .CN=others.OU=groups.example.; do
      grep -qF "dn: $g" <<<"$sev" || fail "$g is not among the multi-valued user's groups: $sev"
    done
    sed -n '/^> object-sev uid=ann/,/^>/p' "$out" | grep -qF 'dn: .CN=users.OU=groups.example.' ||
      fail "a user named by its uid is not in the posixGroup whose memberUid it is"
    uuid=$(admin "(uid=asmith)" entryUUID | sed -n 's/^entryUUID: //p')
    sed -n '/^> dn-to-guid/,$p' "$out" | grep -qx "guid: $uuid" || fail "the host's form of the name gives no GUID"
    grep -q 'a+uid=b' "$out" && fail "a name the host would read as multi-valued is served"
    for e in from-ldap from-slapcat; do
      grep -qE "entry 'cn=a\\\\(\+|2B)uid\\\\(=|3D)b,$base': its name's value reads in the host as a multi-valued name: left out" \
        "$dir/$e.err" || fail "$e: no note names the entry left out: $(cat "$dir/$e.err")"
    done
    # A change of the multi-valued entry reaches the server under its name.
    "$host" --ldap "$uri" --base "$base" $(binds admin) set-uid 'cn=Anna Smith+uid=asmith,ou=people' 2003 \
      >"$dir/rw.out" 2>&1 || fail "the change failed: $(cat "$dir/rw.out")"
    admin "(uid=asmith)" uidNumber | grep -q '^uidNumber: 2003$' || fail "the change did not reach the server"
    # Followed: added by another client, then renamed to another multi-valued name.
    follow_synced reader
    ldapadd $("$server" admin-args "$dir/srv") >/dev/null <<LDIF || fail "ldapadd"
dn: sn=Lee+cn=Bo Lee,ou=people,$base
objectClass: inetOrgPerson
objectClass: posixAccount
cn: Bo Lee
sn: Lee
uid: blee
uidNumber: 1004
gidNumber: 100
homeDirectory: /home/blee
LDIF
    printf 'wait-sync\nentry-uid "cn=bo lee+sn=lee,ou=people"\n' >&3
    ldapmodify $("$server" admin-args "$dir/srv") >/dev/null <<LDIF || fail "ldapmodrdn"
dn: cn=Bo Lee+sn=Lee,ou=people,$base
changetype: modrdn
newrdn: uid=blee+cn=Bo Lee
deleteoldrdn: 0
LDIF
    printf 'wait-sync\nentry-uid "cn=Bo Lee+uid=blee,ou=people"\nentry-uid "cn=bo lee+sn=lee,ou=people"\n' >&3
    exec 3>&-
    wait
    [ "$(grep -c '^uid: 1004$' "$dir/follow.out")" = 2 ] ||
      fail "the followed multi-valued names are not found: $(cat "$dir/follow.out")"
    grep -q "no entry named 'cn=bo lee+sn=lee,ou=people'" "$dir/follow.out" || fail "the old name still resolves"
    ;;
  groups)
    # Followed changes of membership count at once in the users' security-equivalence vectors:
    # a member and a memberUid added and taken away, a user added whom a group names already, a
    # user renamed out of its groups, a group removed.
    start "$dir/stock.ldif"
    follow_synced reader
    modify() { ldapmodify $("$server" admin-args "$dir/srv") >/dev/null || fail "ldapmodify"; }
    sevs() {  # the vectors of the users after the changes so far, each after "# TAG"
      printf 'wait-sync\n# %s\n' "$1" >&3
      for u in ann bob dee rob; do echo "object-sev uid=$u,ou=people" >&3; done
    }
    sevs loaded
    modify <<LDIF
dn: cn=staff,ou=groups,$base
changetype: modify
add: member
member: UID=Bob, ou=people,$base
-
delete: member
member: uid=ann,ou=people,$base

dn: cn=users,ou=groups,$base
changetype: modify
add: memberUid
memberUid: bob
memberUid: dee
LDIF
    sevs members
    modify <<LDIF
dn: uid=dee,ou=people,$base
changetype: add
objectClass: account
uid: dee

dn: uid=bob,ou=people,$base
changetype: modrdn
newrdn: uid=rob
deleteoldrdn: 1
LDIF
    sevs renamed
    modify <<LDIF
dn: cn=users,ou=groups,$base
changetype: delete
LDIF
    sevs removed
    exec 3>&-
    wait
    out="$dir/follow.out"
    # The groups in a user's vector at TAG: the dn lines of its object-sev but its own.
    groups_of() {  # TAG USER
      sed -n "/^# $1\$/,/^# /p" "$out" | sed -n "/^> object-sev uid=$2,/,/^>/p" |
        sed -n 's/^    dn: \.CN=\([a-z]*\)\.OU=groups\.example\.$/\1/p' | sort | tr '\n' ' '
    }
    check_groups() {  # TAG USER GROUPS...
      local tag=$1 user=$2 want
      shift 2
      want=$(printf '%s\n' "$@" | sed '/^$/d' | sort | tr '\n' ' ')
      [ "$(groups_of "$tag" "$user")" = "$want" ] ||
        fail "at $tag, $user's groups are '$(groups_of "$tag" "$user")', not '$want': $(cat "$out")"
    }
    check_groups loaded ann staff users
    check_groups loaded bob
    check_groups members ann users
    check_groups members bob staff users
    check_groups renamed dee users
    check_groups renamed rob
    check_groups removed ann
    check_groups removed dee
    ;;
  seed)
    # zarvns-ldif-to-ldap keeps an ordinary tree's classes (the project's auxiliary class only
    # for the project's values): ldap-server.sh seeds a server of the standard schema with it,
    # and that server answers as one seeded with the tree as it stands.
    cat >"$dir/seed.cmds" <<'CMDS'
local-tree
entries
entries (objectClass=posixAccount)
show uid=ann,ou=people
CMDS
    start "$dir/stock.ldif"
    "$host" --ldap "$uri" --base "$base" $(binds reader) <"$dir/seed.cmds" | grep -v 'guid: ' |
      grep -v -- '- [0-9a-f]*-[0-9a-f]*-' >"$dir/as-is"
    "$server" stop "$dir/srv" >/dev/null 2>&1
    ZARV_LDAP_AS_IS=0 "$server" start "$dir/srv" "$dir/stock.ldif" >/dev/null 2>"$dir/start.log" ||
      fail "the converted stock tree does not seed a server: $(cat "$dir/start.log")"
    uri=$(cat "$dir/srv/ldap.uri")
    "$host" --ldap "$uri" --base "$base" $(binds reader) <"$dir/seed.cmds" | grep -v 'guid: ' |
      grep -v -- '- [0-9a-f]*-[0-9a-f]*-' >"$dir/converted"
    diff "$dir/as-is" "$dir/converted" >&2 || fail "the converted tree answers otherwise"
    grep -q '^count: 2$' "$dir/converted" || fail "(objectClass=posixAccount) matches otherwise"
    "$ZARV_TOOLS_DIR/zarvns-ldif-to-ldap" --base "$base" "$dir/stock.ldif" >"$dir/converted.ldif"
    grep -q 'zarv' "$dir/converted.ldif" && fail "the project's schema in a stock tree's conversion"
    ;;
  *) fail "unknown case $case_name" ;;
esac
echo "stock $case_name: ok"
