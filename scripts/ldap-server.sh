#!/usr/bin/env bash
# A throw-away OpenLDAP server of the current user for zarvns-host --ldap:
#   ldap-server.sh start DIR [LDIF]   configure a slapd under DIR, seed it from LDIF
#                                     (default examples/tree.ldif), start it; the URI last
#   ldap-server.sh stop DIR           stop it
#   ldap-server.sh restart DIR        start it again with the data it holds, on its port
#   ldap-server.sh admin-args DIR     the ldap-utils options that bind as its administrator
#   ldap-server.sh reader-args DIR    the same for its read-only user
# The server listens on an ldapi:// socket under DIR (under /tmp when DIR is too
# long a path for a socket; SASL EXTERNAL binds as
# the administrator) and on a free loopback port (simple binds; StartTLS, and
# ldaps:// on the next port, when ZARV_LDAP_TLS_CERT and ZARV_LDAP_TLS_KEY name a
# certificate and its key). Its
# configuration (cn=config) and data stay under DIR; it never uses port 389 or
# the system's slapd. The base is ZARV_LDAP_BASE (default dc=zarvns); the
# LDIF, in the host's form or the server's, is converted by zarvns-ldif-to-ldap
# (ZARV_TOOLS_DIR, default build/default) and loaded offline with slapadd. The
# zarvns schema is ZARV_LDAP_SCHEMA (default tools/ldap/zarvns.ldif; installed
# as share/zarvns/schema/zarvns.ldif); ZARV_LDAP_SCHEMA=none leaves it out, for a
# stock directory of the standard schema only (core, cosine, nis, inetorgperson).
# ZARV_LDAP_AS_IS=1 seeds the server with the LDIF as it stands (already in the
# server's form, its base entry first), without zarvns-ldif-to-ldap (which keeps
# an ordinary tree's own classes too).
# The tree's database carries the syncprov overlay, so that a client can follow
# its changes (content synchronisation); ZARV_LDAP_SYNCPROV=0 leaves it out.
# ZARV_LDAP_SECURITY gives the server's olcSecurity (simple_bind=64: a simple
# bind only over TLS).
# ZARV_LDAP_SIZE_LIMIT=N limits a search of any user but the administrator to N
# entries, as slapd does by default (500), while a paged search reads on
# (default: no limit).
# For a pair of servers replicating each other (scripts/ldap-pair.sh):
# ZARV_LDAP_SERVER_ID gives this one's server ID, ZARV_LDAP_PEER the URI of
# the other (syncrepl over its ldapi:// socket, SASL EXTERNAL), and
# ZARV_LDAP_SEED_FROM a server directory whose data seeds this one (slapcat, so
# that both hold the same entryUUIDs and CSNs) instead of the LDIF.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
usage() {
  echo "usage: ldap-server.sh start DIR [LDIF] | stop DIR | restart DIR | admin-args DIR | reader-args DIR" >&2
  exit 2
}
[ $# -ge 2 ] || usage
cmd=$1
mkdir -p "$2" 2>/dev/null || { echo "ldap-server.sh: cannot make $2" >&2; exit 2; }
dir=$(cd "$2" && pwd -P)
base=$(cat "$dir/base" 2>/dev/null || echo "${ZARV_LDAP_BASE:-dc=zarvns}")
# The socket lives under DIR, or, when DIR's path is too long for a socket's
# name, in a directory of its own under /tmp named in DIR/socket.
if [ -f "$dir/socket" ]; then
  socket=$(cat "$dir/socket")
elif [ ${#dir} -lt 90 ]; then
  socket="$dir/ldapi"
else
  socket=""
fi
ldapi_of() { printf 'ldapi://%s' "$(printf '%s' "$1" | sed 's|/|%2F|g')"; }
slapd_bin=$(command -v slapd || echo /usr/sbin/slapd)
slapadd_bin=$(command -v slapadd || echo /usr/sbin/slapadd)
slappasswd_bin=$(command -v slappasswd || echo /usr/sbin/slappasswd)

running() { [ -f "$dir/slapd.pid" ] && kill -0 "$(cat "$dir/slapd.pid")" 2>/dev/null; }

stop() {
  if running; then
    pid=$(cat "$dir/slapd.pid")
    kill "$pid"
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/slapd.pid"
}

configure() {
  local ldif=$1
  [ -x "$slapd_bin" ] || { echo "ldap-server.sh: slapd is not installed (scripts/deps.sh)" >&2; exit 2; }
  [ -r "$ldif" ] || { echo "ldap-server.sh: cannot read $ldif" >&2; exit 2; }
  local tools=${ZARV_TOOLS_DIR:-$here/build/default}
  [ -x "$tools/zarvns-ldif-to-ldap" ] || {
    echo "ldap-server.sh: $tools/zarvns-ldif-to-ldap is missing (build it: cmake --build --preset default)" >&2
    exit 2
  }
  rm -rf "$dir/slapd.d" "$dir/data" "$dir/accounts" "$dir/socket"
  socket=""
  if [ ${#dir} -lt 90 ]; then socket="$dir/ldapi"; fi
  mkdir -p "$dir/slapd.d" "$dir/data" "$dir/accounts"
  printf '%s' "$base" >"$dir/base"
  local adminpw readerpw
  adminpw=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  readerpw=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  (umask 077 && printf '%s' "$adminpw" >"$dir/admin.password" && printf '%s' "$readerpw" >"$dir/reader.password")
  local peer="gidNumber=$(id -g)+uidNumber=$(id -u),cn=peercred,cn=external,cn=auth"
  local tls=""
  rm -f "$dir/tls"
  if [ -n "${ZARV_LDAP_TLS_CERT:-}" ]; then
    touch "$dir/tls"
    tls="olcTLSCertificateFile: $ZARV_LDAP_TLS_CERT
olcTLSCertificateKeyFile: $ZARV_LDAP_TLS_KEY"
  fi
  local schema=/etc/ldap/schema
  local syncprov=${ZARV_LDAP_SYNCPROV:-1} sid=${ZARV_LDAP_SERVER_ID:-} peer_uri=${ZARV_LDAP_PEER:-}
  local size=${ZARV_LDAP_SIZE_LIMIT:-unlimited}
  [ -z "$peer_uri" ] || syncprov=1
  {
    cat <<CONF
dn: cn=config
objectClass: olcGlobal
cn: config
olcPidFile: $dir/slapd.pid
olcArgsFile: $dir/slapd.args
olcAuthzRegexp: {0}"${peer/+/\\+}" "cn=admin,$base"
${sid:+olcServerID: $sid
}${ZARV_LDAP_SECURITY:+olcSecurity: $ZARV_LDAP_SECURITY
}$tls

dn: cn=module{0},cn=config
objectClass: olcModuleList
cn: module{0}
olcModulePath: /usr/lib/ldap
olcModuleLoad: back_mdb
$([ "$syncprov" = 1 ] && echo "olcModuleLoad: syncprov")

dn: cn=schema,cn=config
objectClass: olcSchemaConfig
cn: schema

CONF
    for s in core cosine nis inetorgperson; do cat "$schema/$s.ldif"; echo; done
    [ "${ZARV_LDAP_SCHEMA:-}" = none ] || cat "${ZARV_LDAP_SCHEMA:-$here/tools/ldap/zarvns.ldif}"
    cat <<CONF

dn: olcDatabase={-1}frontend,cn=config
objectClass: olcDatabaseConfig
objectClass: olcFrontendConfig
olcDatabase: {-1}frontend
olcSizeLimit: $size

dn: olcDatabase={0}config,cn=config
objectClass: olcDatabaseConfig
olcDatabase: {0}config
olcRootDN: $peer

dn: olcDatabase={1}mdb,cn=config
objectClass: olcDatabaseConfig
objectClass: olcMdbConfig
olcDatabase: {1}mdb
olcSuffix: $base
olcRootDN: cn=admin,$base
olcRootPW: $("$slappasswd_bin" -s "$adminpw")
olcDbDirectory: $dir/data
olcDbMaxSize: 17179869184
olcSizeLimit: $size
olcLimits: {0}* size.soft=$size size.hard=$size size.prtotal=unlimited size.pr=unlimited
olcAccess: {0}to * by users read by * none
olcDbIndex: entryUUID,entryCSN eq
CONF
    if [ -n "$peer_uri" ]; then
      cat <<CONF
olcSyncrepl: {0}rid=001 provider=$peer_uri bindmethod=sasl saslmech=EXTERNAL
  searchbase="$base" type=refreshAndPersist retry="1 +" timeout=3 network-timeout=3
olcMultiProvider: TRUE
CONF
    fi
    if [ "$syncprov" = 1 ]; then
      cat <<CONF

dn: olcOverlay={0}syncprov,olcDatabase={1}mdb,cn=config
objectClass: olcOverlayConfig
objectClass: olcSyncProvConfig
olcOverlay: {0}syncprov
olcSpCheckpoint: 100 1
CONF
    fi
    cat <<CONF

dn: olcDatabase={2}mdb,cn=config
objectClass: olcDatabaseConfig
objectClass: olcMdbConfig
olcDatabase: {2}mdb
olcSuffix: ou=accounts
olcRootDN: cn=admin,ou=accounts
olcDbDirectory: $dir/accounts
olcDbMaxSize: 10485760
olcAccess: {0}to attrs=userPassword by anonymous auth by * none
olcAccess: {1}to * by users read by * none
CONF
  } >"$dir/config.ldif"
  "$slapadd_bin" -q -n 0 -F "$dir/slapd.d" -l "$dir/config.ldif" >"$dir/slapadd.log" 2>&1 || {
    cat "$dir/slapadd.log" >&2
    echo "ldap-server.sh: the configuration was refused" >&2
    exit 2
  }
  # The read-only user lives outside the tree that the host reads.
  printf 'dn: ou=accounts\nobjectClass: organizationalUnit\nou: accounts\n\n%s\n%s\n%s\n%s\n' \
    'dn: cn=reader,ou=accounts' 'objectClass: organizationalRole' 'objectClass: simpleSecurityObject' \
    "userPassword: $("$slappasswd_bin" -s "$readerpw")" >"$dir/accounts.ldif"
  "$slapadd_bin" -q -F "$dir/slapd.d" -b ou=accounts -l "$dir/accounts.ldif" >"$dir/slapadd.log" 2>&1 || {
    cat "$dir/slapadd.log" >&2
    exit 2
  }
  if [ -n "${ZARV_LDAP_SEED_FROM:-}" ]; then
    slapcat_bin=$(command -v slapcat || echo /usr/sbin/slapcat)
    "$slapcat_bin" -F "$ZARV_LDAP_SEED_FROM/slapd.d" -b "$base" -l "$dir/seed.ldif" 2>"$dir/slapadd.log" || {
      cat "$dir/slapadd.log" >&2
      exit 2
    }
  elif [ "${ZARV_LDAP_AS_IS:-0}" = 1 ]; then
    cp "$ldif" "$dir/seed.ldif"
  else
    "$tools/zarvns-ldif-to-ldap" --base "$base" "$ldif" >"$dir/seed.ldif" || exit 2
  fi
  "$slapadd_bin" -q -F "$dir/slapd.d" -b "$base" -l "$dir/seed.ldif" >"$dir/slapadd.log" 2>&1 || {
    cat "$dir/slapadd.log" >&2
    echo "ldap-server.sh: the server refused the tree of $ldif" >&2
    exit 2
  }
}

# Starts slapd on the configuration under DIR; with a port, on that port only.
launch() {
  local want=${1:-} port
  if [ -z "$socket" ]; then
    socket="$(mktemp -d /tmp/zarvns-ldapi.XXXXXX)/ldapi"
    printf '%s' "$socket" >"$dir/socket"
  fi
  local ldapi
  ldapi=$(ldapi_of "$socket")
  for _ in $(seq 20); do
    port=${want:-$((20000 + RANDOM % 40000))}
    # With a certificate, ldaps:// on the next port too.
    local urls="$ldapi ldap://127.0.0.1:$port/"
    [ -f "$dir/tls" ] && urls="$urls ldaps://127.0.0.1:$((port + 1))/"
    rm -f "$socket"
    if "$slapd_bin" -F "$dir/slapd.d" -h "$urls" 2>"$dir/slapd.log"; then
      for _ in $(seq 100); do
        running && ldapwhoami -H "$ldapi" -Y EXTERNAL -Q >/dev/null 2>&1 && break
        sleep 0.05
      done
      if running; then
        printf 'ldap://127.0.0.1:%s' "$port" >"$dir/ldap.uri"
        [ -f "$dir/tls" ] && printf 'ldaps://127.0.0.1:%s' "$((port + 1))" >"$dir/ldaps.uri"
        printf '%s' "$ldapi" >"$dir/ldapi.uri"
        # The whole line first (standard error), then the URI alone on the last line (standard
        # output), for a script to take.
        echo "slapd $(cat "$dir/slapd.pid") serves $base on ldap://127.0.0.1:$port (simple binds) and on $ldapi (SASL EXTERNAL as its administrator)" >&2
        echo "$ldapi"
        return 0
      fi
    fi
    [ -z "$want" ] || sleep 0.2
  done
  cat "$dir/slapd.log" >&2
  echo "ldap-server.sh: slapd did not start" >&2
  exit 1
}

start() {
  running && stop
  configure "${1:-$here/examples/tree.ldif}"
  launch
}

# The same server again, on its port, with the data it holds.
restart() {
  [ -d "$dir/slapd.d" ] || { echo "ldap-server.sh: no server was started in $dir" >&2; exit 2; }
  running && stop
  launch "$(sed 's|.*:||' "$dir/ldap.uri")"
}

case $cmd in
  start) start "${3:-}" ;;
  stop) stop ;;
  restart) restart ;;
  admin-args) echo "-H $(cat "$dir/ldap.uri") -x -D cn=admin,$base -y $dir/admin.password" ;;
  reader-args) echo "-H $(cat "$dir/ldap.uri") -x -D cn=reader,ou=accounts -y $dir/reader.password" ;;
  *) usage ;;
esac
