#!/usr/bin/env bash
# Further CI steps, run by .ci/run after the default and ASan builds:
#  - the ThreadSanitizer build and every test under it (the stress tests included);
#  - every fuzz target for FUZZ_SECONDS (default 30) under ASan+UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
step() { echo "=== $* ($(( $(date +%s) - start ))s)"; }

step "TSan build and tests"
cmake --preset tsan >/dev/null
cmake --build --preset tsan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --preset tsan

step "fuzz targets, ${FUZZ_SECONDS:-30}s each"
./scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
step "extra steps done"
