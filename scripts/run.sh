#!/usr/bin/env bash
# Builds the plug-in and sends it one identity-broker request in the simulated host.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target one_request
./build/default/examples/one_request
