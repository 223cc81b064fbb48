#!/usr/bin/env bash
# Builds the plug-in, zarvns-host and zarvns-ldif-to-ldap (which the README's next
# step, scripts/ldap-server.sh, seeds its server with), and runs the tour of
# examples/tour.cmds on the example directory: one request of each main kind,
# replies decoded.
set -euo pipefail
cd "$(dirname "$0")/.."
# The build's lines go to standard error: standard output is the tour's alone.
./scripts/deps.sh >&2
cmake --preset default >/dev/null
cmake --build --preset default --target zarvns-host zarvns-ldif-to-ldap >&2
# The tour shows requests that fail on purpose, so it exits with 1; only bad
# input (2) is an error here.
status=0
./build/default/zarvns-host --directory examples/tree.ldif < examples/tour.cmds || status=$?
[ "$status" -le 1 ]
