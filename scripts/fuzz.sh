#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, ASan+UBSan) and runs each fuzz
# target for a bounded time.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# SECONDS per target (default 60); TARGETs by name (codec, idbroker, mirk,
# confvalues, volumename, mountpoint, ldif, sync_protocol, follow_loop), default every built one. New inputs go
# to build/fuzz/corpus/<target>, crashes to build/fuzz/artifacts/; the seeds in
# fuzz/corpus/<target> are only read. Exits non-zero when a target fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
./scripts/deps.sh clang
cmake --preset fuzz >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # Every fuzz target the build defines; only they are built.
  while read -r t; do targets+=("${t#fuzz_}"); done < <(
    cmake --build --preset fuzz --target help | sed -n 's/^\.\.\. \(fuzz_[A-Za-z0-9_]*\)$/\1/p')
fi
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"
mkdir -p build/fuzz/artifacts
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:suppressions=$PWD/fuzz/asan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Targets run FUZZ_JOBS at a time (default: the number of cores, at most 4);
# each still gets its full time.
jobs=${FUZZ_JOBS:-$(nproc)}
[ "$jobs" -gt 4 ] && jobs=4
[ "$jobs" -lt 1 ] && jobs=1
run_one() {
  local t=$1 bin=build/fuzz/fuzz/fuzz_$1 log=build/fuzz/fuzz_$1.log rc=0
  "$bin" -max_total_time="$seconds" -dict=fuzz/zarvns.dict -print_final_stats=1 \
    -artifact_prefix="build/fuzz/artifacts/$t-" "build/fuzz/corpus/$t" "fuzz/corpus/$t" \
    >"$log" 2>&1 || rc=$?
  echo "=== fuzz_$t for ${seconds}s"
  grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss)" "$log" || true
  if [ $rc -ne 0 ]; then
    tail -60 "$log" >&2
    echo "fuzz_$t FAILED (exit $rc); the input is in build/fuzz/artifacts/, the log in $log" >&2
    return 1
  fi
}
for t in "${targets[@]}"; do
  [ -x "build/fuzz/fuzz/fuzz_$t" ] || { echo "no fuzz target $t" >&2; exit 2; }
  mkdir -p "build/fuzz/corpus/$t" "fuzz/corpus/$t"
done
failed=0
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "$t" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
[ "$failed" -eq 0 ] || exit 1
