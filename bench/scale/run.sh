#!/usr/bin/env bash
# The scale benchmark of zarvns-host: load, check and a 10,000-line script of
# look-ups on generated directories of 10,000, 100,000 and 1,000,000 users;
# wall time, processor time (user and system) and peak memory (GNU time) of
# each, as a table. On a shared machine the processor time is the steadier figure.
#   bench/scale/run.sh [USERS...]        (default: 10000 100000 1000000)
# Environment: HOST (default build/default/zarvns-host), WORK (default build/scale),
# LINES (the script's length, 10000).
set -euo pipefail
cd "$(dirname "$0")/../.."
HOST=${HOST:-build/default/zarvns-host}
WORK=${WORK:-build/scale}
LINES=${LINES:-10000}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000)
[ -x "$HOST" ] || { echo "run.sh: build zarvns-host first ($HOST)" >&2; exit 2; }
command -v /usr/bin/time >/dev/null || { echo "run.sh: needs GNU time (/usr/bin/time)" >&2; exit 2; }
mkdir -p "$WORK"
# One run: its wall seconds, processor seconds and peak resident kilobytes.
measure() {
  local out=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$WORK/time.txt" "$@" >"$out" 2>"$WORK/stderr.txt" || {
    status=$?
    [ "$status" -le 1 ] || { echo "run.sh: $* failed ($status)" >&2; cat "$WORK/stderr.txt" >&2; exit 2; }
  }
  cat "$WORK/time.txt"
}
printf '%-9s %-8s %9s %9s %9s\n' users run wall-s cpu-s "peak MB"
for n in "${sizes[@]}"; do
  tree=$WORK/users$n.ldif
  script=$WORK/lookups$n.cmds
  [ -s "$tree" ] || python3 bench/scale/make_tree.py "$n" >"$tree"
  python3 bench/scale/make_tree.py "$n" --script "$LINES" >"$script"
  for run in load check script; do
    case $run in
      load) read -r s u k kb < <(measure /dev/null "$HOST" --directory "$tree" local-tree) ;;
      check) read -r s u k kb < <(measure "$WORK/check$n.out" "$HOST" --directory "$tree" check) ;;
      script) read -r s u k kb < <(measure "$WORK/script$n.out" "$HOST" --directory "$tree" < "$script") ;;
    esac
    printf '%-9s %-8s %9.2f %9.2f %9.0f\n' "$n" "$run" "$s" "$(awk "BEGIN { print $u + $k }")" "$((kb / 1024))"
  done
  grep -q "^agree: yes" "$WORK/check$n.out" || echo "run.sh: check on $n users disagrees" >&2
done
