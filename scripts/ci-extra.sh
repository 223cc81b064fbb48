#!/usr/bin/env bash
# Further CI steps, run by .ci/run after the default, ASan and clang builds:
#  - the ThreadSanitizer build of the library's test binaries and every test
#    in them (label "library": the stress tests of the queue and worker, the
#    stream registry and the dispatcher, the sweeps);
#  - zarvns-host built with ThreadSanitizer following a slapd of its own
#    (tests/tool/sync): changes with UID reports to the worker, a burst of
#    changes while four threads send look-ups, and cuts in the refresh and the
#    persist phase;
#  - every fuzz target for FUZZ_SECONDS (default 30) under ASan+UBSan, as many
#    at a time as there are cores.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
step() { echo "=== $* ($(( $(date +%s) - start ))s)"; }

step "TSan build and tests"
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target zarvns_tests zarvns_dlopen_test zarvns_sweep_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --preset tsan -L library

if command -v slapd >/dev/null || [ -x /usr/sbin/slapd ]; then
  step "TSan: zarvns-host following a live directory (a burst of ${SYNC_BURST:-300} users during look-ups from 4 threads)"
  cmake --build --preset tsan --target zarvns-host zarvns-ldif-to-ldap
  for case in changes burst cut-exact; do
    count=300
    [ "$case" = burst ] && count=${SYNC_BURST:-300}
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" tests/tool/sync/sync_test.sh \
      "$case" build/tsan/zarvns-host "$PWD" build/tsan/sync-tests "$count"
  done
fi

step "fuzz targets, ${FUZZ_SECONDS:-30}s each"
./scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
step "extra steps done"
