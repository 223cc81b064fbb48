#!/usr/bin/env bash
# Load time and peak memory of zarvns-host reading a generated tree (tests/tool/ldap/make_tree.sh),
# with --ldap from a throw-away slapd seeded with it and with --directory from its LDIF, beside
# ldapsearch of the same subtree:
#   [REPEAT=K] [WORK=DIR] bench/ldap_load.sh [--json] [N...]   (default 10000 100000 1000000, K 3)
# Prints, per size: the entries, the LDIF's size, ldapsearch to /dev/null (paged, 1000 a page),
# zarvns-host --ldap's load (connect, paged read, seed, one command) and --directory's (read the
# file, seed, one command), each against ldapsearch, the peak memory of each and the memory target
# of a load (twice the LDIF's bytes and 300 bytes an entry): the medians of K rounds, each round
# the three one after the other, so that all see the same load of a shared machine (the load
# average is printed with them); then a command against the tree loaded from the server beside
# the same command on the LDIF-loaded tree. The figures also go to DIR/ldap_load.csv (default
# build/ldap-bench), drawn into DIR/plots/load_*.svg (bench/plot.py --load redraws them); with
# --json the standard output is one JSON object with the same rows instead of the table.
# Progress goes to standard error. Needs the default build.
set -euo pipefail
cd "$(dirname "$0")/.."
json=0
if [ "${1:-}" = --json ]; then
  json=1
  shift
fi
host=build/default/zarvns-host
[ -x "$host" ] || { echo "build first: cmake --build --preset default" >&2; exit 2; }
./scripts/deps.sh bench >&2
work=${WORK:-build/ldap-bench}
mkdir -p "$work"
work=$(cd "$work" && pwd)
trap './scripts/ldap-server.sh stop "$work/srv" >/dev/null 2>&1' EXIT
repeat=${REPEAT:-3}
csv="$work/ldap_load.csv"
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
progress() { echo "ldap_load.sh: $*" >&2; }
# One timed run of a reader, its wall seconds and peak resident KiB appended to $work/<name>.runs;
# a run that fails stops the script with what it said.
timed() {
  local name=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/$name.err" ||
    { echo "ldap_load.sh: $name failed:" >&2; tail -5 "$work/$name.err" >&2; exit 2; }
  cat "$work/time" >>"$work/$name.runs"
}
seconds() { cut -d' ' -f1 "$work/$1.runs" | median; }
peak_kib() { cut -d' ' -f2 "$work/$1.runs" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }
out() { [ "$json" = 1 ] || echo "$@"; }
echo "users,entries,ldif_bytes,ldapsearch_s,ldapsearch_peak_kib,ldap_s,ldap_peak_kib,directory_s,directory_peak_kib,memory_target_bytes,load_average" >"$csv"
# Sizes in MiB; each load's time also as a multiple of ldapsearch's (x_ls), and whether the
# larger of the two loads' peaks is within the memory target.
[ "$json" = 1 ] || printf '%-9s %8s %12s %8s %8s %8s %6s %11s %8s %6s %10s %6s  %s\n' entries \
  LDIF_MiB ldapsearch_s peak_MiB ldap_s peak_MiB x_ls directory_s peak_MiB x_ls target_MiB met \
  "load average"
for n in "${@:-10000 100000 1000000}"; do
  for size in $n; do
    progress "$size users: writing the tree"
    tests/tool/ldap/make_tree.sh "$size" >"$work/tree.ldif"
    entries=$(grep -c '^dn:' "$work/tree.ldif")
    ldif_bytes=$(stat -c %s "$work/tree.ldif")
    target=$((2 * ldif_bytes + 300 * entries))
    progress "$size users: seeding slapd with $entries entries ($((ldif_bytes >> 20)) MiB of LDIF)"
    uri=$(./scripts/ldap-server.sh start "$work/srv" "$work/tree.ldif" 2>"$work/server.err" | tail -1) ||
      { cat "$work/server.err" >&2; exit 2; }
    : >"$work/ldapsearch.runs"
    : >"$work/ldap.runs"
    : >"$work/directory.runs"
    for run in $(seq "$repeat"); do
      progress "$size users: round $run of $repeat"
      timed ldapsearch ldapsearch -LLL -o ldif_wrap=no -H "$uri" -Y EXTERNAL -Q \
        -E pr=1000/noprompt -b dc=zarvns
      timed ldap "$host" --json --ldap "$uri" --base dc=zarvns local-tree
      timed directory "$host" --json --directory "$work/tree.ldif" local-tree
    done
    s_sec=$(seconds ldapsearch) l_sec=$(seconds ldap) d_sec=$(seconds directory)
    s_kb=$(peak_kib ldapsearch) l_kb=$(peak_kib ldap) d_kb=$(peak_kib directory)
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    echo "$size,$entries,$ldif_bytes,$s_sec,$s_kb,$l_sec,$l_kb,$d_sec,$d_kb,$target,$load" >>"$csv"
    met=yes
    [ $(((l_kb > d_kb ? l_kb : d_kb) * 1024)) -le "$target" ] || met=no
    [ "$json" = 1 ] || printf '%-9s %8d %12s %8d %8s %8d %6s %11s %8d %6s %10d %6s  %s\n' \
      "$entries" $((ldif_bytes >> 20)) "$s_sec" $((s_kb >> 10)) "$l_sec" $((l_kb >> 10)) \
      "$(ratio "$l_sec" "$s_sec")" "$d_sec" $((d_kb >> 10)) "$(ratio "$d_sec" "$s_sec")" \
      $((target >> 20)) "$met" "$load"
    out "          runs: ldapsearch $(cut -d' ' -f1 "$work/ldapsearch.runs" | tr '\n' ' ')/" \
      "--ldap $(cut -d' ' -f1 "$work/ldap.runs" | tr '\n' ' ')/" \
      "--directory $(cut -d' ' -f1 "$work/directory.runs" | tr '\n' ' ')"
    # A command's own cost once loaded: 200 look-ups, from the server's tree and from the file.
    progress "$size users: 200 look-ups after each load"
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
    out "          200 look-ups beyond the load: LDAP $(awk "BEGIN{print $(cat "$work/t_ldap") - $(cat "$work/t_one")}") s," \
      "LDIF $(awk "BEGIN{print $(cat "$work/t_ldif") - $(cat "$work/t_ldif1")}") s"
    ./scripts/ldap-server.sh stop "$work/srv" >/dev/null 2>&1
  done
done
python3 bench/plot.py --load "$csv" --out "$work/plots" >&2
if [ "$json" = 1 ]; then
  python3 -c '
import csv, json, sys
rows = []
for r in csv.DictReader(open(sys.argv[1])):
    rows.append({k: (v if k == "load_average" else float(v) if "." in v else int(v)) for k, v in r.items()})
print(json.dumps({"rows": rows}, indent=1))' "$csv"
fi
