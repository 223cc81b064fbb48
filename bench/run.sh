#!/usr/bin/env bash
# Builds the bench preset, runs the benchmark suite and prints one table: each operation through
# the plug-in beside the same host calls made directly. Extra arguments go to the suite
# (for example --benchmark_filter=verb). REPS (default 5) sets the repetitions; the table shows
# their medians.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench --target zarvns_bench >/dev/null
out="build/bench/results.csv"
./build/bench/bench/zarvns_bench --benchmark_format=csv --benchmark_min_time="${MIN_TIME:-0.3}" \
  --benchmark_repetitions="${REPS:-5}" --benchmark_report_aggregates_only=true "$@" >"$out"
# A figure is the time of one operation on one thread: threads / items per second.
awk -F, '
  /_median"?,/ {
    name = $1; gsub(/"/, "", name); sub(/_median$/, "", name); sub(/\/real_time/, "", name)
    side = substr(name, 1, index(name, "/") - 1); key = substr(name, index(name, "/") + 1)
    threads = 1; if (match(key, /threads:[0-9]+/)) threads = substr(key, RSTART + 8, RLENGTH - 8)
    if ($7 == "" || $7 == 0) next
    ns = threads * 1e9 / $7
    if (!(key in seen)) { seen[key] = 1; order[++n] = key }
    t[side, key] = ns; rate[side, key] = $7
  }
  END {
    printf "%-44s %12s %12s %7s %14s\n", "operation", "library ns", "baseline ns", "ratio", "lib Mops/s"
    for (i = 1; i <= n; ++i) {
      k = order[i]; l = t["lib", k]; b = t["base", k]
      printf "%-44s %12s %12s %7s %14.2f\n", k, (l == "" ? "-" : sprintf("%.1f", l)),
             (b == "" ? "-" : sprintf("%.1f", b)),
             (l == "" || b == "" ? "-" : sprintf("%.2f", l / b)), rate["lib", k] / 1e6
    }
  }' "$out"
