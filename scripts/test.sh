#!/usr/bin/env bash
# Builds everything and runs every test in the default build. Installs the
# Debian packages the build needs when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default
