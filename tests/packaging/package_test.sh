#!/usr/bin/env bash
# The Debian packages: cpack builds zarvns-plugin and zarvns-tools with their dependencies
# declared; both unpack into a scratch root (dpkg -x), where the installed zarvns-host serves the
# installed example directory with the installed plug-in, and an OpenLDAP server of the test's
# own, given the installed schema and seeded by the installed zarvns-ldif-to-ldap, serves the
# installed zarvns-host the same tree. lintian judges both packages when it is installed.
#   package_test.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
build=$1 src=$2 work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/out" "$work/root"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
plugin=$(ls "$work"/out/zarvns-plugin_*.deb) tools=$(ls "$work"/out/zarvns-tools_*.deb)

# What each package declares and holds.
field() { dpkg-deb -f "$1" "$2"; }
version=$(field "$plugin" Version)
[ "$(field "$tools" Version)" = "$version" ] || fail "the packages' versions differ"
depends=$(field "$tools" Depends)
for need in "zarvns-plugin (= $version)" libldap- libreadline libstdc++6; do
  grep -qF "$need" <<<"$depends" || fail "zarvns-tools does not depend on $need: $depends"
done
grep -qF libc6 <<<"$(field "$plugin" Depends)" || fail "zarvns-plugin declares no libc6"
grep -qE "ldap|readline" <<<"$(field "$plugin" Depends)" && fail "the plug-in depends on the tools' libraries"
shipped=$(dpkg-deb -c "$plugin" | awk '{print $6}' | grep -v '/$' | grep -v '^./usr/share/\(doc\|lintian\)/')
[ "$shipped" = "./usr/lib/libzarvns.so" ] || fail "zarvns-plugin holds more than the plug-in: $shipped"
for file in usr/bin/zarvns-host usr/bin/zarvns-ldif-to-ldap usr/lib/libzarvsimhost.so \
    usr/share/zarvns/tree.ldif usr/share/zarvns/schema/zarvns.ldif \
    usr/share/man/man1/zarvns-host.1.gz usr/share/man/man1/zarvns-ldif-to-ldap.1.gz \
    usr/share/bash-completion/completions/zarvns-host usr/share/doc/zarvns-tools/copyright; do
  dpkg-deb -c "$tools" | awk '{print $6}' | grep -qx "./$file" || fail "zarvns-tools lacks $file"
done

dpkg -x "$plugin" "$work/root"
dpkg -x "$tools" "$work/root"
bin=$work/root/usr/bin
# The installed program finds the installed plug-in and example by itself.
"$bin/zarvns-host" local-tree >"$work/local-tree" 2>"$work/local-tree.err" ||
  { cat "$work/local-tree.err" >&2; fail "the installed zarvns-host failed"; }
grep -q "tree: EXAMPLE" "$work/local-tree" || fail "local-tree: $(cat "$work/local-tree")"
grep -qF "serving the example directory $work/root/usr/bin/../share/zarvns/tree.ldif" "$work/local-tree.err" ||
  fail "the installed zarvns-host did not serve the installed example: $(cat "$work/local-tree.err")"
# The dynamic loader says which files it loaded: the plug-in and the simulated host are the
# installed ones, not the build's.
LD_DEBUG=files "$bin/zarvns-host" local-tree >/dev/null 2>"$work/loaded"
for lib in libzarvns.so libzarvsimhost.so; do
  grep -qE "calling init: $work/root/usr/(bin/\.\./)?lib/$lib$" "$work/loaded" ||
    fail "the installed zarvns-host did not load the installed $lib: $(grep "$lib" "$work/loaded")"
done

if command -v slapd >/dev/null || [ -x /usr/sbin/slapd ]; then
  dir=$work/slapd
  trap '"$src/scripts/ldap-server.sh" stop "$dir" >/dev/null 2>&1 || true' EXIT
  ZARV_TOOLS_DIR=$bin ZARV_LDAP_SCHEMA=$work/root/usr/share/zarvns/schema/zarvns.ldif \
    "$src/scripts/ldap-server.sh" start "$dir" "$work/root/usr/share/zarvns/tree.ldif" \
    >"$work/slapd.out" 2>&1 || { cat "$work/slapd.out" >&2; fail "slapd did not start"; }
  # What a terminal shows: the server's line, then its URI alone on the last line.
  [ "$(tail -n 1 "$work/slapd.out")" = "$(cat "$dir/ldapi.uri")" ] ||
    fail "ldap-server.sh start does not end with its URI alone: $(cat "$work/slapd.out")"
  "$bin/zarvns-host" --ldap "$(cat "$dir/ldapi.uri")" --base dc=zarvns check >"$work/check" 2>&1 ||
    { cat "$work/check" >&2; fail "the installed zarvns-host on the installed schema's server"; }
  grep -qx "agree: yes" "$work/check" || fail "check on the server: $(cat "$work/check")"
else
  echo "slapd is not installed: the server half is left out"
fi

if command -v lintian >/dev/null; then
  # Every finding of warning level and above fails; the packages' overrides justify theirs.
  lintian --fail-on warning "$plugin" "$tools" ||
    fail "lintian's findings above"
else
  echo "lintian is not installed: the packages are not judged"
fi
echo "packages $version built, installed and run"
