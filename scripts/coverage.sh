#!/usr/bin/env bash
# Line and branch coverage of the plug-in's own code (src/ only, not the
# simulated host or the tests) over every test of the coverage build.
#   scripts/coverage.sh [--html]
# Prints the per-file table and the totals; with --html also writes
# build/coverage/coverage.html (one page per file, branches marked).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh coverage
cmake --preset coverage >/dev/null
find build/coverage -name "*.gcda" -delete 2>/dev/null || true
cmake --build --preset coverage
find build/coverage -name '*.gcda' -delete
ctest --test-dir build/coverage -j "$(nproc)" --output-on-failure >/dev/null || {
  echo "some tests failed under the coverage build" >&2
  exit 1
}
# Branches the compiler adds for exception clean-up and the like are left out,
# so that the branch figure counts the code's own decisions.
args=(--root . --filter 'src/' --exclude-unreachable-branches --exclude-throw-branches
      --object-directory build/coverage --gcov-executable gcov)
gcovr "${args[@]}" --txt-metric branch --sort-percentage 2>/dev/null ||
  gcovr "${args[@]}" --branches --sort-percentage
gcovr "${args[@]}" --print-summary --txt /dev/null
if [ "${1:-}" = "--html" ]; then
  gcovr "${args[@]}" --html-details build/coverage/coverage.html
  echo "wrote build/coverage/coverage.html"
fi
