#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if any is missing.
#   scripts/deps.sh [GROUP...]
# Always the build's packages; each GROUP named adds its own. Every package is listed here once.
# slapd is installed for the tests' own throw-away servers (scripts/ldap-server.sh):
# the package's system-wide service is neither configured nor started.
set -euo pipefail
declare -A groups=(
  # The plug-in and its tests: the compiler, CMake and GoogleTest, nothing more.
  [library]="cmake g++ libgtest-dev libgmock-dev"
  # The benchmarks; zarvns-host (OpenLDAP's LDIF reader, GNU readline); the LDAP tests' servers,
  # and what their scripts use beside the shell (the look-ups' judge and the relay in python3).
  # and dpkg-shlibdeps, which reads the Debian packages' library dependencies off their binaries.
  [build]="libbenchmark-dev libldap-dev libreadline-dev slapd ldap-utils openssl python3 bc xxd dpkg-dev"
  # The clang builds (the clang and fuzz presets, libFuzzer's runtime).
  [clang]="clang libclang-rt-14-dev"
  [coverage]="gcovr"
  # The Debian packages' judge (tests/packaging/package_test.sh runs it when it is installed).
  [package]="lintian"
  # The benchmarks' plots (bench/plot.py draws its SVG files with gnuplot; tests/bench/plot_test.sh
  # runs where it is installed).
  [bench]="gnuplot-nox"
)
# Groups whose packages go in without the packages they recommend: gnuplot-nox recommends an
# image converter, Ghostscript and groff, none of which its SVG output needs.
declare -A lean=([bench]=1)
need=()
need_lean=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for group in library build "$@"; do
  [ -n "${groups[$group]+set}" ] || { echo "deps.sh: unknown group '$group'" >&2; exit 2; }
  for pkg in ${groups[$group]}; do
    have "$pkg" && continue
    if [ -n "${lean[$group]+set}" ]; then need_lean+=("$pkg"); else need+=("$pkg"); fi
  done
done
if [ $((${#need[@]} + ${#need_lean[@]})) -gt 0 ]; then
  echo "installing: ${need[*]} ${need_lean[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  # While the packages go in, invoke-rc.d may start no service (exit 101 is
  # "action forbidden"), so slapd's own service stays stopped; an existing
  # policy is kept and put back.
  policy=/usr/sbin/policy-rc.d
  saved=""
  if [ -e "$policy" ]; then
    saved=$(mktemp)
    $sudo cp -p "$policy" "$saved"
  fi
  restore() {
    if [ -n "$saved" ]; then $sudo mv "$saved" "$policy"; else $sudo rm -f "$policy"; fi
  }
  trap restore EXIT
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  # No debconf question: slapd is left unconfigured (no system database).
  echo "slapd slapd/no_configuration boolean true" | $sudo debconf-set-selections
  $sudo apt-get update -qq
  install=($sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq)
  [ ${#need[@]} -eq 0 ] || "${install[@]}" "${need[@]}"
  [ ${#need_lean[@]} -eq 0 ] || "${install[@]}" --no-install-recommends "${need_lean[@]}"
  restore
  trap - EXIT
fi
