#!/usr/bin/env bash
# Load time of zarvns-host --ldap beside ldapsearch of the same subtree, on a
# throw-away slapd seeded with generated trees (tests/tool/ldap/make_tree.sh):
#   bench/ldap_load.sh [N...]     (default 10000 100000 1000000)
# Prints, per size: entries, ldapsearch to /dev/null (paged, 1000 a page),
# zarvns-host's load (connect, paged read, seed, one command), their ratio,
# and the peak memory of each; then a command against the loaded tree beside
# the same command on the LDIF-loaded tree. Needs the default build.
set -euo pipefail
cd "$(dirname "$0")/.."
host=build/default/zarvns-host
[ -x "$host" ] || { echo "build first: cmake --build --preset default" >&2; exit 2; }
work=${WORK:-build/ldap-bench}
mkdir -p "$work"
work=$(cd "$work" && pwd)
trap './scripts/ldap-server.sh stop "$work/srv" >/dev/null 2>&1' EXIT
printf '%-9s %12s %10s %12s %10s %7s\n' entries ldapsearch_s peak_MB zarvns_load_s peak_MB ratio
for n in "${@:-10000 100000 1000000}"; do
  for size in $n; do
    tests/tool/ldap/make_tree.sh "$size" >"$work/tree.ldif"
    uri=$(./scripts/ldap-server.sh start "$work/srv" "$work/tree.ldif" 2>/dev/null | tail -1)
    /usr/bin/time -f "%e %M" -o "$work/time" ldapsearch -LLL -o ldif_wrap=no -H "$uri" -Y EXTERNAL -Q \
      -E pr=1000/noprompt -b dc=zarvns >/dev/null 2>&1
    read -r s_sec s_kb <"$work/time"
    /usr/bin/time -f "%e %M" -o "$work/time" "$host" --json --ldap "$uri" --base dc=zarvns local-tree \
      >/dev/null 2>&1
    read -r z_sec z_kb <"$work/time"
    ratio=$(awk -v a="$z_sec" -v b="$s_sec" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')
    printf '%-9s %12s %10d %12s %10d %7s\n' "$size" "$s_sec" $((s_kb / 1024)) "$z_sec" \
      $((z_kb / 1024)) "$ratio"
    # A command's own cost once loaded: 200 look-ups, from the server's tree and from the file.
    for i in $(seq 200); do echo "dn-to-guid cn=u$((i * (size / 200))),ou=people,o=gen"; done \
      >"$work/lookups.cmds"
    /usr/bin/time -f "%e" -o "$work/t_ldap" "$host" --json --ldap "$uri" --base dc=zarvns \
      <"$work/lookups.cmds" >/dev/null 2>&1
    /usr/bin/time -f "%e" -o "$work/t_one" "$host" --json --ldap "$uri" --base dc=zarvns local-tree \
      >/dev/null 2>&1
    /usr/bin/time -f "%e" -o "$work/t_ldif" "$host" --json --directory "$work/tree.ldif" \
      <"$work/lookups.cmds" >/dev/null 2>&1
    /usr/bin/time -f "%e" -o "$work/t_ldif1" "$host" --json --directory "$work/tree.ldif" local-tree \
      >/dev/null 2>&1
    echo "          200 look-ups beyond the load: LDAP $(awk "BEGIN{print $(cat "$work/t_ldap") - $(cat "$work/t_one")}") s," \
      "LDIF $(awk "BEGIN{print $(cat "$work/t_ldif") - $(cat "$work/t_ldif1")}") s"
    ./scripts/ldap-server.sh stop "$work/srv" >/dev/null 2>&1
  done
done
