#!/usr/bin/env bash
# Further CI steps, run by .ci/run after the default, ASan and clang builds:
#  - the ThreadSanitizer build of the library's test binaries and every test
#    in them (label "library": the stress tests of the queue and worker, the
#    stream registry and the dispatcher, the sweeps);
#  - zarvns-host built with ThreadSanitizer following a burst of changes on a
#    slapd of its own while four threads send look-ups (tests/tool/sync);
#  - every fuzz target for FUZZ_SECONDS (default 30) under ASan+UBSan, as many
#    at a time as there are cores.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
step() { echo "=== $* ($(( $(date +%s) - start ))s)"; }

step "TSan build and tests"
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target zarvns_tests zarvns_load_test zarvns_sweep_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --preset tsan -L library

if command -v slapd >/dev/null || [ -x /usr/sbin/slapd ]; then
  step "TSan: zarvns-host following a burst of ${SYNC_BURST:-300} changes during look-ups from 4 threads"
  cmake --build --preset tsan --target zarvns-host zarvns-ldif-to-ldap
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    tests/tool/sync/sync_test.sh burst build/tsan/zarvns-host "$PWD" build/tsan/sync-tests "${SYNC_BURST:-300}"
fi

step "fuzz targets, ${FUZZ_SECONDS:-30}s each"
./scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
step "extra steps done"
