#!/usr/bin/env bash
# Builds the bench preset, runs the benchmark suite and prints one table: each operation through
# the plug-in beside the same host calls made directly, their ratio, and for the operations
# measured at several sizes how each side grew from the smallest. Extra arguments go to the
# suite (for example --benchmark_filter=verb). REPS (default 5) sets the repetitions, interleaved
# at random between benchmarks; the table shows their medians. MIN_TIME (default 0.3) is the
# least time of one repetition, in seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench --target zarvns_bench >/dev/null
out="build/bench/results.csv"
./build/bench/bench/zarvns_bench --benchmark_format=csv --benchmark_min_time="${MIN_TIME:-0.3}" \
  --benchmark_repetitions="${REPS:-5}" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true "$@" >"$out"

printf "%-52s %12s %12s %8s  %s\n" "operation" "library ns" "baseline ns" "ratio" "note"
# A figure is the time of one operation on one thread: threads / items per second. Rows are
# keyed "operation|size|threads" so that sizes sort in numeric order.
awk -F, -v REPS="${REPS:-5}" '
  /^"?(lib|base)\// {
    name = $1; gsub(/"/, "", name)
    # Medians of repetitions; a plain run (REPS=1) has only its own row.
    if (name ~ /_(mean|stddev|cv)$/) next
    if (REPS > 1 && name !~ /_median$/) next
    sub(/_median$/, "", name); sub(/\/real_time/, "", name)
    side = substr(name, 1, index(name, "/") - 1); key = substr(name, index(name, "/") + 1)
    if ($7 == "" || $7 == 0) next
    threads = 1; if (match(key, /threads:[0-9]+/)) threads = substr(key, RSTART + 8, RLENGTH - 8)
    n = split(key, part, "/"); op = part[1]; size = (n > 1 && part[2] ~ /^[0-9]+$/) ? part[2] : 0
    keys[key] = op "|" size "|" threads; t[side, key] = threads * 1e9 / $7
  }
  END {
    for (k in keys)
      printf "%s|%s|%s|%s\n", keys[k], k, ((("lib", k) in t) ? t["lib", k] : ""),
             ((("base", k) in t) ? t["base", k] : "")
  }' "$out" |
  sort -t'|' -k1,1 -k3,3n -k2,2n |
  awk -F'|' '
    {
      op = $1; size = $2; threads = $3; key = $4; l = $5; b = $6; note = ""
      group = op "|" threads
      if (size > 0) {
        if (!(group in firstLib)) { firstLib[group] = l; firstBase[group] = b; firstSize[group] = size }
        else if (firstLib[group] > 0 && firstBase[group] > 0) {
          gl = l / firstLib[group]; gb = b / firstBase[group]
          note = sprintf("x%.0f library, x%.1f baseline from %s", gl, gb, firstSize[group])
          if (gl > 3 * gb) note = note " - GROWS WITH THE SIZE"
        }
      }
      # Threads: the throughput of all threads together against that of one thread, same size.
      scale = op "|" size
      if (threads == 1) { oneLib[scale] = l; oneBase[scale] = b }
      else if ((scale in oneLib) && l > 0 && b > 0) {
        s = sprintf("throughput x%.1f library, x%.1f baseline of 1 thread",
                    threads * oneLib[scale] / l, threads * oneBase[scale] / b)
        note = note == "" ? s : note "; " s
      }
      printf "%-52s %12s %12s %8s  %s\n", key, (l == "" ? "-" : sprintf("%.1f", l)),
             (b == "" ? "-" : sprintf("%.1f", b)),
             (l == "" || b == "" || b == 0 ? "-" : sprintf("%.2f", l / b)), note
    }'
