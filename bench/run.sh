#!/usr/bin/env bash
# Builds the bench preset, runs the benchmark suite and prints one table: each operation through
# the plug-in beside the same host calls made directly, their ratio, and for the operations
# measured at several sizes or threads how each side grew (bench/table.py); then draws the
# figures as SVG plots in build/bench/plots (bench/plot.py): cost against size, throughput
# against threads, and the loads of bench/ldap_load.sh where its CSV is there. Extra arguments go
# to the suite (for example --benchmark_filter=verb). REPS (default 5) sets the repetitions,
# interleaved at random between benchmarks; the table shows their medians. MIN_TIME (default
# 0.3) is the least time of one repetition, in seconds.
#   bench/run.sh --plot-only   draws the plots again from the last run's build/bench/results.csv
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh bench
out="build/bench/results.json"
csv="build/bench/results.csv"
load="${WORK:-build/ldap-bench}/ldap_load.csv"
if [ "${1:-}" != --plot-only ]; then
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target zarvns_bench >/dev/null
  echo "run.sh: running the suite (10 to 20 minutes); its console goes to build/bench/console.txt" >&2
  ./build/bench/bench/zarvns_bench --benchmark_min_time="${MIN_TIME:-0.3}" \
    --benchmark_repetitions="${REPS:-5}" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_out="$out" --benchmark_out_format=json \
    "$@" >build/bench/console.txt
  python3 bench/table.py "$out" --csv "$csv"
fi
[ -f "$csv" ] || { echo "run.sh: no $csv yet: run the suite first" >&2; exit 2; }
loads=()
[ -f "$load" ] && loads=(--load "$load")
python3 bench/plot.py --out build/bench/plots --suite "$csv" "${loads[@]}" >&2
