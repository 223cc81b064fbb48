#!/usr/bin/env bash
# The latency of following a live directory, beside the directory's own
# replication, in one run on loopback:
#   bench/sync_latency.sh [COUNT] [BUILD_DIR]     (default 10000, build/default)
# Two replicating servers (scripts/ldap-pair.sh); zarvns-host follows server A
# while COUNT changes (users added) are made on A with
# one ldapmodify. Prints, for the host, the latency from each change's CSN (the
# time server A accepted it) to the model holding it (median, 99th percentile)
# and the changes applied per second; for server B, the same per-change
# latency as a content-synchronisation client on B sees it (ldapsearch -E
# sync=rp on B, each entry's arrival stamped against its CSN from A:
# bench/csn_arrivals.py), and how long after the last change B held everything
# A held; and the same client on A, the server's delivery without the host.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-10000}
build=${2:-$here/build/default}
host="$build/zarvns-host"
[ -x "$host" ] || { echo "sync_latency.sh: build $host first (cmake --build --preset default)" >&2; exit 2; }
export ZARV_TOOLS_DIR=$build
dir=$(mktemp -d /tmp/zarv-sync-bench.XXXXXX)
trap '"$here/scripts/ldap-pair.sh" stop "$dir/a" "$dir/b" >/dev/null 2>&1; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
"$here/scripts/ldap-pair.sh" start "$dir/a" "$dir/b" >"$dir/uris" 2>/dev/null
ua=$(sed -n 1p "$dir/uris") ub=$(sed -n 2p "$dir/uris")
ldapsearch -LLL -Q -Y EXTERNAL -o ldif_wrap=no -H "$ua" -b dc=zarvns >"$dir/start.ldif"
for i in $(seq "$count"); do
  printf 'dn: cn=s%s,ou=staff,o=example,dc=zarvns\nchangetype: add\nobjectClass: inetOrgPerson\nobjectClass: posixAccount\nobjectClass: zarvObject\ncn: s%s\nsn: s\nuid: s%s\nuidNumber: %s\ngidNumber: 100\nhomeDirectory: /h\n\n' "$i" "$i" "$i" "$((100000 + i))"
done >"$dir/changes.ldif"
mkfifo "$dir/in"
"$host" --directory "$dir/start.ldif" --follow "$ua" --follow-base dc=zarvns <"$dir/in" >"$dir/out" 2>"$dir/err" &
pid=$!
exec 3>"$dir/in"
echo "wait-sync 60" >&3
until grep -q '^synced:' "$dir/out"; do sleep 0.05; done
echo "sync-status --reset-lags" >&3
csn() { ldapsearch -LLL -Q -Y EXTERNAL -H "$1" -b dc=zarvns -s base contextCSN | sed -n 's/^contextCSN: \(.*#001#.*\)/\1/p'; }
# Each server's delivery, change by change: a persistent sync search on it,
# its entries stamped on arrival. On B this is B's own replication; on A, the
# same path the host's changes take, without the host.
since=$(csn "$ua")
watchers=() stampers=()
watch() {  # URI NAME
  mkfifo "$dir/$2.ldif"
  stdbuf -oL ldapsearch -LLL -Q -Y EXTERNAL -o ldif_wrap=no -H "$1" -b dc=zarvns -E '!sync=rp' \
    entryCSN >"$dir/$2.ldif" 2>/dev/null &
  watchers+=($!)
  python3 "$here/bench/csn_arrivals.py" "$since" <"$dir/$2.ldif" >"$dir/$2.lags" &
  stampers+=($!)
}
watch "$ua" a
watch "$ub" b
sleep 1  # the search's refresh is over before the first change
start=$(date +%s.%N)
ldapmodify -Q -Y EXTERNAL -H "$ua" -f "$dir/changes.ldif" >/dev/null
written=$(date +%s.%N)
want=$(csn "$ua")
until [ "$(csn "$ub")" = "$want" ]; do sleep 0.01; done
replicated=$(date +%s.%N)
sleep 0.5  # the last arrivals at A's watcher, long before B held them
kill "${watchers[@]}"
wait "${stampers[@]}" || true
read -r a_count a_median a_p99 <"$dir/a.lags"
read -r b_count b_median b_p99 <"$dir/b.lags"
echo "wait-sync 600" >&3
echo "sync-status" >&3
until [ "$(grep -c '^lag_p99_us' "$dir/out")" -ge 2 ]; do sleep 0.01; done
followed=$(grep -n '^synced:' "$dir/out" | tail -1)
exec 3>&-
wait "$pid" || true
pid=
# The host's catch-up: the time its wait-sync returned is not printed; its last
# change's latency bounds it from above.
median=$(sed -n 's/^lag_median_us: //p' "$dir/out" | tail -1)
p99=$(sed -n 's/^lag_p99_us: //p' "$dir/out" | tail -1)
last=$(sed -n 's/^last_lag_us: //p' "$dir/out" | tail -1)
lags=$(sed -n 's/^lags: //p' "$dir/out" | tail -1)
awk -v an="$a_count" -v am="$a_median" -v ap="$a_p99" -v bn="$b_count" -v bm="$b_median" -v bp="$b_p99" -v n="$count" -v lags="$lags" -v s="$start" -v w="$written" -v r="$replicated" -v m="$median" -v p="$p99" -v l="$last" 'BEGIN {
  printf "changes made on A:            %d (ldapmodify: %.2f s, %.0f changes/s accepted)\n", n, w - s, n / (w - s)
  printf "host (following A):           %d applied; latency median %.1f ms, p99 %.1f ms, last %.1f ms\n", lags, m / 1000, p / 1000, l / 1000
  printf "server A (a sync client on A): %d seen; latency median %.1f ms, p99 %.1f ms\n", an, am, ap
  printf "server B (replicating A):     %d seen by a sync client on B; latency median %.1f ms, p99 %.1f ms\n", bn, bm, bp
  printf "                              held all of A %.1f ms after the last change was accepted\n", (r - w) * 1000
  printf "host / B:                     median x%.3f, p99 x%.3f\n", m / 1000 / bm, p / 1000 / bp
  printf "host applied:                 %.0f changes/s (changes over the writer'\''s time plus the last latency)\n", n / (w - s + l / 1e6)
}'
