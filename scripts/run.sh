#!/usr/bin/env bash
# Builds the plug-in and zarvns-host, and runs the tour of examples/tour.cmds
# on the example directory: one request of each main kind, replies decoded.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target zarvns-host
./build/default/zarvns-host --directory examples/tree.ldif < examples/tour.cmds
