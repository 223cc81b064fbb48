#!/usr/bin/env bash
# Two throw-away OpenLDAP servers replicating each other (multi-provider), for
# following a replicated directory:
#   ldap-pair.sh start DIR_A DIR_B [LDIF]   A seeded from LDIF (as ldap-server.sh start),
#                                           B from A's data; each replicates the other
#                                           over its ldapi:// socket; both URIs last
#   ldap-pair.sh stop DIR_A DIR_B           stop both
# Each server is an ldap-server.sh server of its own (admin-args DIR works on
# either), with server IDs 1 and 2.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage() {
  echo "usage: ldap-pair.sh start DIR_A DIR_B [LDIF] | stop DIR_A DIR_B" >&2
  exit 2
}
[ $# -ge 3 ] || usage
cmd=$1
mkdir -p "$2" "$3" 2>/dev/null || { echo "ldap-pair.sh: cannot make $2 or $3" >&2; exit 2; }
a=$(cd "$2" && pwd)
b=$(cd "$3" && pwd)
# Each replicates the other over the socket under its DIR, named before it starts.
for d in "$a" "$b"; do
  [ ${#d} -lt 90 ] || { echo "ldap-pair.sh: $d is too long a path for a socket" >&2; exit 2; }
done
socket_uri() { echo "ldapi://$(printf '%s' "$1/ldapi" | sed 's|/|%2F|g')"; }

case $cmd in
  start)
    uri_a=$(ZARV_LDAP_SERVER_ID=1 ZARV_LDAP_PEER=$(socket_uri "$b") \
      "$here/ldap-server.sh" start "$a" ${4:+"$4"})
    uri_b=$(ZARV_LDAP_SERVER_ID=2 ZARV_LDAP_PEER=$(socket_uri "$a") ZARV_LDAP_SEED_FROM=$a \
      "$here/ldap-server.sh" start "$b" ${4:+"$4"})
    echo "$uri_a"
    echo "$uri_b"
    ;;
  stop)
    "$here/ldap-server.sh" stop "$a"
    "$here/ldap-server.sh" stop "$b"
    ;;
  *) usage ;;
esac
