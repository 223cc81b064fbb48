#!/usr/bin/env bash
# Load time of zarvns-host --ldap beside ldapsearch of the same subtree, on a
# throw-away slapd seeded with generated trees (tests/tool/ldap/make_tree.sh):
#   [REPEAT=K] bench/ldap_load.sh [N...]     (default 10000 100000 1000000, K 3)
# Prints, per size: entries, ldapsearch to /dev/null (paged, 1000 a page),
# zarvns-host's load (connect, paged read, seed, one command), their ratio,
# and the peak memory of each: the medians of K runs, ldapsearch and the host
# one after the other, so that both see the same load of a shared machine
# (the load average is printed with them); then a command against the loaded
# tree beside the same command on the LDIF-loaded tree. Needs the default build.
set -euo pipefail
cd "$(dirname "$0")/.."
host=build/default/zarvns-host
[ -x "$host" ] || { echo "build first: cmake --build --preset default" >&2; exit 2; }
work=${WORK:-build/ldap-bench}
mkdir -p "$work"
work=$(cd "$work" && pwd)
trap './scripts/ldap-server.sh stop "$work/srv" >/dev/null 2>&1' EXIT
repeat=${REPEAT:-3}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf '%-9s %12s %10s %12s %10s %7s  %s\n' entries ldapsearch_s peak_MB zarvns_load_s peak_MB ratio \
  "load average"
for n in "${@:-10000 100000 1000000}"; do
  for size in $n; do
    tests/tool/ldap/make_tree.sh "$size" >"$work/tree.ldif"
    uri=$(./scripts/ldap-server.sh start "$work/srv" "$work/tree.ldif" 2>/dev/null | tail -1)
    : >"$work/s_runs"
    : >"$work/z_runs"
    for run in $(seq "$repeat"); do
      /usr/bin/time -f "%e %M" -o "$work/time" ldapsearch -LLL -o ldif_wrap=no -H "$uri" -Y EXTERNAL \
        -Q -E pr=1000/noprompt -b dc=zarvns >/dev/null 2>&1
      cat "$work/time" >>"$work/s_runs"
      /usr/bin/time -f "%e %M" -o "$work/time" "$host" --json --ldap "$uri" --base dc=zarvns \
        local-tree >/dev/null 2>&1
      cat "$work/time" >>"$work/z_runs"
    done
    s_sec=$(cut -d' ' -f1 "$work/s_runs" | median) s_kb=$(cut -d' ' -f2 "$work/s_runs" | median)
    z_sec=$(cut -d' ' -f1 "$work/z_runs" | median) z_kb=$(cut -d' ' -f2 "$work/z_runs" | median)
    ratio=$(awk -v a="$z_sec" -v b="$s_sec" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')
    printf '%-9s %12s %10d %12s %10d %7s  %s\n' "$size" "$s_sec" $((s_kb / 1024)) "$z_sec" \
      $((z_kb / 1024)) "$ratio" "$(cut -d' ' -f1-3 /proc/loadavg)"
    echo "          runs: ldapsearch $(cut -d' ' -f1 "$work/s_runs" | tr '\n' ' ')/" \
      "zarvns-host $(cut -d' ' -f1 "$work/z_runs" | tr '\n' ' ')"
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
