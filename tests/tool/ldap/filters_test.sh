#!/usr/bin/env bash
# zarvns-host's entries filters against slapd's answers: one tree of the standard schema only on a
# slapd the test starts on loopback, each filter of a table run by ldapsearch and by the host
# (--ldap), and the names of the entries each answers compared.
#   filters_test.sh HOST SOURCE_DIR WORK_DIR
set -uo pipefail
host=$1 src=$2 work=$3
server="$src/scripts/ldap-server.sh"
export ZARV_TOOLS_DIR=$(dirname "$host")
export ZARV_LDAP_BASE=dc=example,dc=org ZARV_LDAP_SCHEMA=none ZARV_LDAP_AS_IS=1
base=$ZARV_LDAP_BASE
dir="$work/filters"
rm -rf "$dir"
mkdir -p "$dir"
trap '"$server" stop "$dir/srv" >/dev/null 2>&1' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Users whose values differ only where a matching rule makes them differ: letter case (ASCII and
# not), runs of spaces, a telephone number's spaces and hyphens, case-exact paths, numbers.
user() {  # UID CN SN UIDNUMBER PHONE MAIL HOME [DESCRIPTION]
  printf 'dn: uid=%s,ou=people,%s\nobjectClass: inetOrgPerson\nobjectClass: posixAccount\nuid: %s\ncn: %s\nsn: %s\nuidNumber: %s\ngidNumber: 100\ntelephoneNumber: %s\nmail: %s\nhomeDirectory: %s\n' \
    "$1" $base "$1" "$2" "$3" "$4" "$5" "$6" "$7"
  [ -n "${8:-}" ] && printf 'description: %s\n' "$8"
  echo
}
{
  printf 'dn: %s\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n' $base
  printf 'dn: ou=people,%s\nobjectClass: organizationalUnit\nou: people\ndescription: everyone\n\n' $base
  user ann 'Ann Smith' Smith 1001 '+41 44 123 45 67' ann@example.org /home/ann 'the administrator'
  user bob 'Bob Jones' Jones 1002 '+41-44-765-43-21' Bob@Example.ORG /home/Bob
  user jm 'Jürgen Müller' 'Müller' 1003 '+49 30 1234567' jm@example.de /home/jm 'Leiter, Admin'
  user jm2 'JÜRGEN   MÜLLER' 'MÜLLER' 1004 '+4930 1234 567' jm2@example.de /HOME/JM2
  user carl 'Carl Muller' Muller 20000 '+1 555 0100' carl@example.com /home/carl
  printf 'dn: ou=groups,%s\nobjectClass: organizationalUnit\nou: groups\n\n' $base
  printf 'dn: cn=admins,ou=groups,%s\nobjectClass: groupOfNames\ncn: admins\nmember: uid=ann,ou=people,%s\nmember: UID=Bob, OU=People, %s\n\n' $base $base $base
  printf 'dn: cn=users,ou=groups,%s\nobjectClass: posixGroup\ncn: users\ngidNumber: 100\nmemberUid: ann\nmemberUid: Bob\n\n' $base
} >"$dir/tree.ldif"
"$server" start "$dir/srv" "$dir/tree.ldif" >/dev/null 2>"$dir/start.log" || {
  cat "$dir/start.log" >&2
  fail "slapd did not start"
}
uri=$(cat "$dir/srv/ldap.uri")
admin=$("$server" admin-args "$dir/srv")
# The host binds as the administrator too; the test's server listens on loopback only.
binds="$(echo "$admin" | sed -E 's/-H [^ ]+ -x -D/--bind-dn/; s/-y/--password-file/') --allow-cleartext-bind"

filters=(
  '(objectClass=*)' '(objectClass=inetOrgPerson)' '(objectClass=INETORGPERSON)'
  '(objectClass=inet*)' '(objectClass=posixAccount)' '(objectClass=POSIXACCOUNT)'
  '(&(objectClass=posixAccount)(!(uidNumber<=1003)))' '(cn=*MÜLLER*)' '(cn=*m\c3\bcller*)' '(cn=jürgen müller)'
  '(cn=  Jürgen Müller )' '(cn=*muller*)' '(sn=müller)' '(cn=a*)' '(cn=*S)' '(uid=ANN)'
  '(uid=*o*)' '(mail=*@EXAMPLE.org)' '(mail=bob@example.org)' '(telephoneNumber=+414*)'
  '(telephoneNumber=+41 44 123 45 67)' '(telephoneNumber=*4567)' '(telephoneNumber=+4930-1234567)'
  '(description=*)' '(description=*ADMIN*)' '(description=leiter, admin)' '(uidNumber>=1002)'
  '(uidNumber<=1003)' '(uidNumber=20000)' '(uidNumber>=3000)' '(gidNumber>=100)'
  '(!(uidNumber>=1002))' '(&(objectClass=inetOrgPerson)(uidNumber>=1002)(!(sn=jones)))'
  '(|(cn=bob*)(sn=MÜLLER))' '(homeDirectory=/home/ann)' '(homeDirectory=/HOME/ANN)'
  '(homeDirectory=/home/*)' '(memberUid=bob)' '(memberUid=Bob)'
  "(member=uid=bob,ou=people,$base)" '(member=UID=ann , ou=PEOPLE,dc=Example,DC=org)'
  '(member=uid=*)' '(!(member=uid=*))' '(cn>=m)' '(!(cn>=m))' '(!(homeDirectory=/home/*))'
  '(|(cn>=m)(uid=bob))' '(ou=PEOPLE)' '(ou=*OUP*)'
  # The base entry's own values.
  '(o=example)' '(dc=EXAMPLE)' '(objectClass=dcObject)' '(objectClass=organization)'
  '(|(dc=example)(ou=groups))' '(!(o=*))'
)

# The names of the entries answered, in one form: lower case, without the base.
from_server() {
  ldapsearch -LLL -o ldif_wrap=no $admin -b "$base" "$1" 1.1 | sed -n 's/^dn: //p' |
    tr 'A-Z' 'a-z' | sed -E "s/,? *dc=example, *dc=org\$//; s/^\$/[root]/" | sort
}
from_host() {
  sed -n 's/^ *dn: //p' | tr 'A-Z' 'a-z' | sed -E 's/\.example\.$//; s/^\.//; s/\./,/g' | sort
}
script="$dir/filters.cmds"
: >"$script"
for f in "${filters[@]}"; do printf "entries '%s'\n" "$f" >>"$script"; done
"$host" --ldap "$uri" --base "$base" $binds <"$script" >"$dir/host.out" 2>"$dir/host.err" ||
  fail "the host failed: $(tail -5 "$dir/host.err")"
# The transcript, one answer a filter: each begins with its command.
csplit -s -z -f "$dir/answer." "$dir/host.out" '/^> entries /' '{*}' || fail "no answers"
i=0 differ=0
for f in "${filters[@]}"; do
  answer=$(printf '%s/answer.%02d' "$dir" $i)
  grep -qF "> entries '$f'" "$answer" || fail "answer $i is not of $f"
  from_server "$f" >"$dir/server.$i"
  from_host <"$answer" >"$dir/host.$i"
  if ! diff -q "$dir/server.$i" "$dir/host.$i" >/dev/null; then
    echo "differ: $f: server [$(tr '\n' ' ' <"$dir/server.$i")] host [$(tr '\n' ' ' <"$dir/host.$i")]" >&2
    differ=$((differ + 1))
  fi
  i=$((i + 1))
done
[ "$differ" = 0 ] || fail "$differ of ${#filters[@]} filters answered otherwise than slapd"
# Not one filter answered nothing on both sides only: the table tells matches apart.
[ "$(cat "$dir"/server.* | wc -l)" -gt 60 ] || fail "the filters matched too little to compare"
# An approximate match is refused, with the reason.
out=$("$host" --ldap "$uri" --base "$base" $binds "entries" "(cn~=Muller)" 2>&1)
[[ $out == *"approximate matches (~=) are not supported"* ]] || fail "~= is not refused: $out"
echo "${#filters[@]} filters answered as slapd answers them"
