#!/usr/bin/env bash
# A generated directory of N users (plus the example tree's server, groups and
# volumes) in zarvns-host's LDIF form: make_tree.sh N > tree.ldif
set -euo pipefail
n=${1:?usage: make_tree.sh N}
awk -v n="$n" 'BEGIN {
  print "dn:\ntreeName: GEN\n"
  print "dn: o=gen\nobjectClass: organization\nGUID: 10000000-0000-4000-8000-000000000001\n"
  print "dn: cn=SRV1,o=gen\nobjectClass: Server\nGUID: 10000000-0000-4000-8000-000000000002\nhostServer: TRUE\nhostAnswersUid: 65534\n"
  print "dn: ou=people,o=gen\nobjectClass: organizationalUnit\nGUID: 10000000-0000-4000-8000-000000000003\n"
  print "dn: cn=admins,o=gen\nobjectClass: groupOfNames\nGUID: 30000000-0000-4000-8000-000000000001\nhostManages: cn=SRV1,o=gen\n"
  for (i = 1; i <= n; i++) {
    printf "dn: cn=u%d,ou=people,o=gen\nobjectClass: inetOrgPerson\nGUID: 20000000-0000-4000-8000-%012d\n", i, i
    if (i % 10 != 0) printf "uidNumber: %d\n", 10000 + i
    if (i % 100 == 1) print "hostSecurityEquals: cn=admins,o=gen"
    printf "Description: user %d\n\n", i
  }
  print "dn: cn=SRV1_VOL1,o=gen\nobjectClass: Volume\nGUID: 40000000-0000-4000-8000-000000000001"
  print "Host Resource Name: VOL1\nHost Server: .CN=SRV1.O=gen.GEN.\nlinuxZarvMountPoint: Unknown/srv/zarv/vol1"
  print "hostVolume: VOL1\nhostMountPath: /srv/zarv/vol1\n"
}'
